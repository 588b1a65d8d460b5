// What the history takes from the acquisition: its reading and named channel types.
#pragma once

#include "acquisition/acquisition.h"
#include "acquisition/named_channel.h"

namespace qm384::service::history {

using Sample = acquisition::Sample;
using SampleStatus = acquisition::Status;
using NamedChannel = acquisition::NamedChannel;
using Values = acquisition::Values;

} // namespace qm384::service::history
