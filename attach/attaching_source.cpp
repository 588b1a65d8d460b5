#include "attach/attaching_source.h"

#include "acquisition/port_argument.h"
#include "attach/service_answer.h"
#include "attach/service_client.h"

namespace qm384::attach {
namespace {

// Beyond the service's own bound (its timeout and one interval), for the way there and back.
constexpr auto reply_margin = std::chrono::seconds(2);

} // namespace

struct AttachingSource::Holder {
    FoundService service;
    RuntimeConverter converter;
    std::unique_ptr<ServiceClient> client;
};

AttachingSource::AttachingSource(const acquisition::AcquisitionOptions &options, bool scheduled,
                                 std::function<void(std::string)> say)
    : o(options), scheduled(scheduled), say(std::move(say)), library(options) {}

AttachingSource::~AttachingSource() = default;

void AttachingSource::say_once(const std::string &line) {
    if (said.insert(line).second)
        say(line);
}

std::optional<RuntimeConverter> AttachingSource::find(std::unique_ptr<Holder> &found) {
    std::vector<std::string> distrusted;
    const std::vector<FoundService> services = running_services(distrusted);
    for (const std::string &why : distrusted)
        say_once("not reading through qm384 serve: " + why);
    const std::uint64_t id = device_id_of(acquisition::port_device(o.port));
    for (const FoundService &s : services) {
        for (const RuntimeConverter &c : s.info.converters) {
            // The device as the service opened it, or as its names lead now: a replugged
            // adapter (a pty made anew) has another number under the same name.
            if (id == 0 || (c.device_id != id && device_id_of(c.device) != id &&
                            (c.stable.empty() || device_id_of(c.stable) != id)))
                continue;
            // The same service as before keeps its connection.
            if (holder && holder->service.info.pid == s.info.pid &&
                holder->service.info.url == s.info.url && holder->converter.name == c.name) {
                found = std::move(holder);
            } else {
                found = std::make_unique<Holder>();
                found->service = s;
                found->converter = c;
                found->client =
                    std::make_unique<ServiceClient>(s.info.url, s.info.token, s.info.certificate);
            }
            return c;
        }
    }
    return std::nullopt;
}

std::optional<std::chrono::nanoseconds> AttachingSource::service_interval() {
    std::unique_ptr<Holder> found;
    const std::optional<RuntimeConverter> c = find(found);
    holder = std::move(found);
    return c ? std::optional<std::chrono::nanoseconds>(c->interval) : std::nullopt;
}

bool AttachingSource::open(std::error_code &error) {
    first.reset();
    std::unique_ptr<Holder> found;
    find(found);
    holder = std::move(found);
    const std::string port = acquisition::port_label(o.port);
    if (holder) {
        const std::string pid = std::to_string(holder->service.info.pid);
        const std::string &refusal = holder->client->refusal();
        if (refusal.empty()) {
            acquisition::Sample s;
            const bool fetched = fetch(s, error);
            // Not there at all: it ended and left its file, and its pid is another's now.
            if (fetched || error != service_error(ServiceError::ended)) {
                say_once(port + " is held by qm384 serve (pid " + pid + "): reading through it");
                if (fetched)
                    first = s;
                return fetched;
            }
            holder.reset();
            library_open = library.open(error);
            return library_open;
        }
        say_once(port + " is held by qm384 serve (pid " + pid +
                 "), but not read through it: " + refusal);
        holder.reset();
    }
    library_open = library.open(error);
    return library_open;
}

bool AttachingSource::fetch(acquisition::Sample &s, std::error_code &error) {
    const RuntimeConverter &c = holder->converter;
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::milliseconds(c.timeout_ms) + c.interval) +
                       reply_margin;
    const ServiceReply reply = holder->client->get(
        "/api/converters/" + c.name + "/reading" + (scheduled ? "?scheduled=1" : ""), bound);
    return reading_of(reply, s, error);
}

void AttachingSource::read(acquisition::Sample &s) {
    if (!holder)
        return library.read(s);
    if (first) {
        const acquisition::Sample taken = *first;
        first.reset();
        s.time = taken.time;
        s.round_trip = taken.round_trip;
        s.status = taken.status;
        s.error = taken.error;
        s.values = taken.values;
        return;
    }
    std::error_code error;
    if (!fetch(s, error)) {
        s.status = acquisition::Status::gone;
        s.open_error = error;
    }
}

acquisition::Nanoseconds AttachingSource::least_interval() const {
    return holder ? holder->converter.interval : acquisition::Nanoseconds{0};
}

void AttachingSource::close() {
    if (library_open)
        library.close();
    library_open = false;
}

} // namespace qm384::attach
