#include "service/alarms/capture_file.h"

#include "acquisition/sample_format.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qm384::service::alarms {
namespace {

// "20261220T095000Z" from "2026-12-20T09:50:00.123Z".
std::string stamp(std::chrono::system_clock::time_point time) {
    std::string out;
    for (const char c : acquisition::utc_text(time).substr(0, 19))
        if (c != '-' && c != ':')
            out += c;
    return out + "Z";
}

} // namespace

std::string write_capture(const record::RecordFolder &folder, const Converter &converter,
                          const config::Alarm &alarm, const Event &raised) {
    const std::string base = "alarm-" + alarm.name + "-" + stamp(raised.time);
    std::string name = base + ".csv";
    int fd = folder.create(name);
    for (int k = 2; fd < 0 && errno == EEXIST && k < 100; ++k) // raised twice within a second
        fd = folder.create(name = base + "-" + std::to_string(k) + ".csv");
    if (fd < 0)
        return "cannot create " + name + " in " + folder.path() + ": " + std::strerror(errno);
    acquisition::AcquisitionOptions options;
    options.named = converter.info.named;
    std::string text =
        "# alarm " + alarm.name + " raised at " + acquisition::utc_text(raised.time) +
        (raised.value ? ", value " + value_text(raised.value) + " " + raised.unit : "") + "\n" +
        acquisition::csv_header(options);
    const auto from = raised.steady - alarm.capture->before;
    const auto to = raised.steady + alarm.capture->after;
    for (const Entry &e : converter.feed.snapshot(0).entries)
        if (e.sample.steady >= from && e.sample.steady <= to)
            acquisition::append_csv_row(text, e.sample, options);
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (done == text.size() && closed)
        return {};
    folder.remove(name);
    return "cannot write " + name + " in " + folder.path() + ": " +
           std::strerror(done == text.size() ? errno : error);
}

} // namespace qm384::service::alarms
