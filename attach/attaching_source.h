// Readings of a converter through the running qm384 serve that holds it (its runtime file
// lists the same device), else through the library. It looks again at each open: when the
// service ends, the converter is read directly once it is free, or through a new service.
// A reading through the service is one that ends after the request (its worker takes one on
// demand between its slots), or for a scheduled source (log, watch) the service's next slot's,
// so that the converter is not read once more for each row.
#pragma once

#include "acquisition/acquisition.h"
#include "attach/runtime_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qm384::attach {

class ServiceClient;

class AttachingSource final : public acquisition::ReadingSource {
  public:
    // `say` is given a line to tell the user ("COM3 is held by qm384 serve (pid 1234): reading
    // through it"), each at most once.
    AttachingSource(const acquisition::AcquisitionOptions &options, bool scheduled,
                    std::function<void(std::string)> say);
    ~AttachingSource() override;

    // The interval of the service that holds the converter now; nothing when none does.
    std::optional<std::chrono::nanoseconds> service_interval();

    bool open(std::error_code &error) override;
    void read(acquisition::Sample &sample) override;
    void close() override;
    // The service's interval while it is read through, as its readings come no faster.
    acquisition::Nanoseconds least_interval() const override;

  private:
    struct Holder;
    std::optional<RuntimeConverter> find(std::unique_ptr<Holder> &found);
    bool fetch(acquisition::Sample &sample, std::error_code &error);
    void say_once(const std::string &line);

    const acquisition::AcquisitionOptions &o;
    const bool scheduled;
    std::function<void(std::string)> say;
    acquisition::LibrarySource library;
    bool library_open = false;
    std::unique_ptr<Holder> holder;           // the service read through, from the last open
    std::optional<acquisition::Sample> first; // the reading that open() took
    std::set<std::string> said;
};

} // namespace qm384::attach
