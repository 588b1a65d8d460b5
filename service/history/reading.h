// What the history takes from the acquisition: its reading and named channel types.
#pragma once

#include "acquisition/acquisition.h"
#include "acquisition/named_channel.h"

namespace qm384::service::history {

using Sample = cli::Sample;
using SampleStatus = cli::Status;
using NamedChannel = cli::NamedChannel;
using Values = cli::Values;

} // namespace qm384::service::history
