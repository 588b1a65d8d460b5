#include "config/read_alarm.h"

#include "config/text_forms.h"

namespace qm384::config {
namespace {

bool executable_file(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status s = fs::status(path, error);
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return !error && fs::is_regular_file(s) && (s.permissions() & exec) != fs::perms::none;
}

// The channel as the alarm names it: a named channel of the converter, or chN in mV.
void read_channel(const Checker &c, const toml::node &node, const Converter &conv, Alarm &a) {
    a.channel = c.text(node, "channel");
    for (const Channel &ch : conv.channels) {
        if (ch.name == a.channel) {
            a.channel_number = ch.number;
            a.unit = ch.unit;
            a.gain = ch.gain;
            a.offset = ch.offset;
            return;
        }
    }
    const bool raw_channel = a.channel.size() == 3 && a.channel.compare(0, 2, "ch") == 0 &&
                             a.channel[2] >= '1' && a.channel[2] <= '8';
    if (!raw_channel)
        c.fail(node.source(), "channel \"" + a.channel +
                                  "\" is neither a named channel of converter \"" + conv.name +
                                  "\" nor ch1..ch8");
    a.channel_number = static_cast<std::uint8_t>(a.channel[2] - '0');
    a.unit = "mV";
}

void read_limits(const Checker &c, const toml::table &t, Alarm &a) {
    if (const toml::node *n = t.get("below"))
        a.below = c.number(*n, "below");
    if (const toml::node *n = t.get("above"))
        a.above = c.number(*n, "above");
    if (a.below && a.above && *a.below >= *a.above)
        c.fail(t.get("above")->source(), "above must be more than below: both make a window, "
                                         "and the alarm is raised outside it");
}

void read_rate(const Checker &c, const toml::table &t, Alarm &a) {
    const toml::node *rate = t.get("rate");
    a.rate = c.number(*rate, "rate");
    if (a.rate <= 0)
        c.fail(rate->source(), "rate must be more than 0 (units per second)");
    const toml::node *window = t.get("window");
    if (window == nullptr)
        c.fail(rate->source(), "rate needs a window, as in window = \"10s\"");
    a.window = c.duration(*window, "window");
    if (a.window.count() <= 0)
        c.fail(window->source(), "window must be longer than 0");
}

void read_hysteresis(const Checker &c, const toml::table &t, Alarm &a) {
    const toml::node *n = t.get("hysteresis");
    if (n == nullptr)
        return;
    if (a.kind == AlarmKind::stale)
        c.fail(n->source(), "hysteresis goes with below, above or rate, not with stale");
    a.hysteresis = c.number(*n, "hysteresis");
    if (a.hysteresis < 0)
        c.fail(n->source(), "hysteresis must not be negative");
    if (a.below && a.above && 2 * a.hysteresis >= *a.above - *a.below)
        c.fail(n->source(), "hysteresis is wider than the window: nothing inside [below, above] "
                            "would lie past both limits by that much");
}

void read_actions(const Checker &c, const toml::table &t, Alarm &a) {
    if (const toml::node *n = t.get("capture")) {
        const toml::table &ct = c.table(*n, "capture");
        c.known_keys(ct, {"before", "after"}, "capture");
        AlarmCapture capture;
        if (const toml::node *b = ct.get("before"))
            capture.before = c.duration(*b, "before");
        if (const toml::node *f = ct.get("after"))
            capture.after = c.duration(*f, "after");
        a.capture = capture;
    }
    if (const toml::node *n = t.get("command")) {
        const toml::array *argv = n->as_array();
        if (argv == nullptr || argv->empty())
            c.fail(n->source(), "command must be an array of strings, the program first, as in "
                                "[\"/usr/local/bin/page-me\", \"{alarm}\"]");
        for (const toml::node &arg : *argv) {
            if (!arg.is_string())
                c.fail(n->source(), "an argument of command must be a string");
            a.command.push_back(arg.as_string()->get());
        }
        if (a.command[0].empty())
            c.fail(n->source(), "command must name a file or folder");
        if (const std::filesystem::path program(a.command[0]); !program.is_absolute())
            a.command[0] = (c.folder / program).lexically_normal().string();
        if (!executable_file(a.command[0]))
            c.fail(n->source(), "command: " + a.command[0] + " is not an executable file");
    }
    if (const toml::node *n = t.get("webhook")) {
        const toml::table &wt = c.table(*n, "webhook");
        c.known_keys(wt, {"url", "token_file", "ca_file"}, "webhook");
        const toml::node *url = wt.get("url");
        if (url == nullptr)
            c.fail(n->source(), "webhook needs a url, as in https://hooks.lan/qm384");
        AlarmWebhook hook;
        hook.url = c.text(*url, "url");
        if (!webhook_url_form(hook.url))
            c.fail(url->source(), "webhook url must be http://HOST[:PORT]/PATH or https://...");
        if (const toml::node *f = wt.get("token_file"))
            hook.token_file = c.file(*f, "token_file");
        if (const toml::node *f = wt.get("ca_file"))
            hook.ca_file = c.file(*f, "ca_file");
        a.webhook = hook;
    }
}

} // namespace

Alarm read_alarm(const Checker &c, const toml::node &node,
                 const std::vector<Converter> &converters) {
    const toml::table &t = c.table(node, "alarm");
    c.known_keys(t,
                 {"name", "converter", "channel", "below", "above", "hysteresis", "delay",
                  "clear_delay", "rate", "window", "stale", "latch", "severity", "capture",
                  "command", "webhook"},
                 "[[alarm]]");
    Alarm a;
    const toml::node *name = t.get("name");
    if (name == nullptr)
        c.fail(node.source(), "[[alarm]] needs a name");
    a.name = c.text(*name, "name");
    if (!converter_name_form(a.name))
        c.fail(name->source(), "alarm name \"" + a.name + "\" must match [a-z0-9_-]{1,32}");
    const toml::node *converter = t.get("converter");
    if (converter == nullptr)
        c.fail(node.source(), "alarm \"" + a.name + "\" needs a converter");
    a.converter = c.text(*converter, "converter");
    const Converter *conv = nullptr;
    for (const Converter &candidate : converters)
        conv = candidate.name == a.converter ? &candidate : conv;
    if (conv == nullptr)
        c.fail(converter->source(),
               "converter \"" + a.converter + "\" is not a [[converter]] of this file");

    const int kinds =
        (t.contains("below") || t.contains("above")) + t.contains("rate") + t.contains("stale");
    if (kinds != 1)
        c.fail(node.source(), "alarm \"" + a.name + "\" takes one of below/above, rate or stale");
    a.kind = t.contains("rate")    ? AlarmKind::rate
             : t.contains("stale") ? AlarmKind::stale
                                   : AlarmKind::limit;
    if (const toml::node *w = t.get("window"); w != nullptr && a.kind != AlarmKind::rate)
        c.fail(w->source(), "window goes with rate");
    if (const toml::node *ch = t.get("channel"))
        read_channel(c, *ch, *conv, a);
    else if (a.kind != AlarmKind::stale)
        c.fail(node.source(), "alarm \"" + a.name + "\" needs a channel");

    if (a.kind == AlarmKind::limit)
        read_limits(c, t, a);
    if (a.kind == AlarmKind::rate)
        read_rate(c, t, a);
    if (a.kind == AlarmKind::stale) {
        a.stale = c.duration(*t.get("stale"), "stale");
        if (a.stale.count() <= 0)
            c.fail(t.get("stale")->source(), "stale must be longer than 0");
    }
    read_hysteresis(c, t, a);
    if (const toml::node *n = t.get("delay"))
        a.delay = c.duration(*n, "delay");
    if (const toml::node *n = t.get("clear_delay"))
        a.clear_delay = c.duration(*n, "clear_delay");
    if (const toml::node *n = t.get("latch")) {
        if (!n->is_boolean())
            c.fail(n->source(), "latch must be true or false");
        a.latch = n->as_boolean()->get();
    }
    if (const toml::node *n = t.get("severity")) {
        a.severity = c.text(*n, "severity");
        if (a.severity != "info" && a.severity != "warning" && a.severity != "critical")
            c.fail(n->source(), "severity must be info, warning or critical");
    }
    read_actions(c, t, a);
    return a;
}

} // namespace qm384::config
