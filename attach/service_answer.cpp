#include "attach/service_answer.h"

#include "acquisition/sample_format.h"
#include "attach/json_depth.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <sstream>

namespace qm384::attach {
namespace {

class ServiceCategory final : public std::error_category {
  public:
    const char *name() const noexcept override { return "qm384 serve"; }
    std::string message(int code) const override {
        switch (static_cast<ServiceError>(code)) {
        case ServiceError::ended:
            return "qm384 serve has ended";
        case ServiceError::no_reading:
            return "qm384 serve got no reading of it in time";
        case ServiceError::device_gone:
            return "qm384 serve waits for the device to come back";
        case ServiceError::refused:
            return "qm384 serve refused the request";
        case ServiceError::not_served:
            return "qm384 serve no longer serves it";
        case ServiceError::wrong_certificate:
            return "the HTTPS certificate of qm384 serve is not the one its runtime file names";
        case ServiceError::bad_reply:
            break;
        }
        return "qm384 serve answered with no reading";
    }
};

// The reading of a 200 answer's body into s; false with why when it holds none.
bool parse_reading(const std::string &body, acquisition::Sample &s, std::error_code &error) {
    namespace pt = boost::property_tree;
    pt::ptree tree;
    if (!json_depth_within(body)) {
        error = service_error(ServiceError::bad_reply);
        return false;
    }
    try {
        std::istringstream in(body);
        pt::read_json(in, tree);
        const std::string name = tree.get<std::string>("error");
        if (name == "device-gone") {
            error = service_error(ServiceError::device_gone);
            return false;
        }
        // An error this build has no code for is not a reading it could report.
        std::optional<std::uint8_t> code;
        if (name != "null") {
            code = acquisition::error_code_named(name);
            if (!code) {
                error = service_error(ServiceError::bad_reply);
                return false;
            }
        }
        if (const std::optional<std::chrono::system_clock::time_point> t =
                acquisition::parse_utc(tree.get<std::string>("time")))
            s.time = *t;
        if (const boost::optional<double> u = tree.get_optional<double>("uncertainty_ms"))
            s.round_trip = std::chrono::nanoseconds(std::llround(*u * 2e6));
        if (code) {
            s.status = acquisition::Status::failed;
            s.error = *code;
            return true;
        }
        for (int c = 1; c <= 8; ++c)
            s.values[c - 1] = tree.get<std::int16_t>("ch" + std::to_string(c));
        s.status = acquisition::Status::ok;
        s.error = 0;
        return true;
    } catch (const pt::ptree_error &) {
        error = service_error(ServiceError::bad_reply);
        return false;
    }
}

} // namespace

std::error_code service_error(ServiceError e) {
    static const ServiceCategory category;
    return {static_cast<int>(e), category};
}

bool reading_of(const ServiceReply &reply, acquisition::Sample &s, std::error_code &error) {
    switch (reply.status) {
    case 0:
        // There, but silent for longer than it waits for a reading: not gone.
        error = service_error(reply.wrong_certificate ? ServiceError::wrong_certificate
                              : reply.timed_out       ? ServiceError::no_reading
                                                      : ServiceError::ended);
        return false;
    case 200:
        return parse_reading(reply.body, s, error);
    case 504:
        error = service_error(ServiceError::no_reading);
        return false;
    case 401:
    case 403:
        error = service_error(ServiceError::refused);
        return false;
    case 404:
        error = service_error(ServiceError::not_served);
        return false;
    default:
        error = service_error(ServiceError::bad_reply);
        return false;
    }
}

} // namespace qm384::attach
