/*
 * Turns the command line into an Options value. ParseOptions walks the arguments left to right,
 * writes each into `out` as it goes and returns "" on success or the first error's text, in which
 * case `out` may be partly filled. Repeating an option replaces its earlier value, except that
 * --setting adds a row each time.
 */
#include "app/Options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace app {

const char* UsageText() {
    return "usage: launcher [--data DIR] [--persistent DIR] [--frontend terminal|headless] [--answers LIST]\n"
           "                [--transcript FILE|-] [--ca-file FILE] [--setting NAME=VALUE]... [--max-seconds N]\n";
}

std::string ParseOptions(int argc, char** argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Takes the next argument whatever it looks like, even one starting with "--", and moves i
        // onto it.
        auto value = [&](std::string& dst) -> std::string {
            if (i + 1 >= argc) return std::string(a) + " needs a value";
            dst = argv[++i];
            return "";
        };
        std::string v, err;
        if (a == "--help" || a == "-h") {
            // Parsing goes on, so a bad option after --help is still an error.
            out.help = true;
        } else if (a == "--data") {
            err = value(out.dataDir);
        } else if (a == "--persistent") {
            err = value(out.persistentDir);
        } else if (a == "--frontend") {
            err = value(out.frontend);
            if (err.empty() && out.frontend != "terminal" && out.frontend != "headless")
                err = "--frontend must be terminal or headless, not \"" + out.frontend + "\"";
        } else if (a == "--answers") {
            err = value(v);
            out.answers.clear();
            size_t start = 0;
            // The <= gets a trailing comma refused: in "ok," start reaches 3, the size, and the
            // empty entry fails. For "ok,cancel" the entries end at 2 and 9, then start = 10 ends
            // the loop. An empty value gives an empty list.
            while (err.empty() && start <= v.size() && !v.empty()) {
                size_t comma = v.find(',', start);
                if (comma == std::string::npos) comma = v.size();
                std::string ans = v.substr(start, comma - start);
                if (ans != "ok" && ans != "cancel") err = "--answers takes ok and cancel, not \"" + ans + "\"";
                out.answers.push_back(ans);
                start = comma + 1;
            }
        } else if (a == "--transcript") {
            err = value(v);
            out.transcript = v;
        } else if (a == "--ca-file") {
            err = value(out.caFile);
        } else if (a == "--setting") {
            err = value(v);
            // The first = splits, so "A=b=c" sets A to "b=c"; "A=" gives an empty value and "=b"
            // is refused.
            auto eq = v.find('=');
            if (err.empty() && (eq == std::string::npos || eq == 0))
                err = "--setting takes NAME=VALUE, not \"" + v + "\"";
            if (err.empty()) out.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--max-seconds") {
            err = value(v);
            if (err.empty()) {
                char* end = nullptr;
                // `end` shows where the number stopped: "5s" leaves it on the s, so the value is
                // refused.
                out.maxSeconds = std::strtod(v.c_str(), &end);
                // strtod also reads "nan" and "inf": neither is a time limit that ever fires.
                if (v.empty() || *end || !std::isfinite(out.maxSeconds) || out.maxSeconds <= 0)
                    err = "--max-seconds takes a positive number, not \"" + v + "\"";
            }
        } else {
            err = "unknown option \"" + std::string(a) + "\"";
        }
        if (!err.empty()) return err;
    }
    return "";
}

}  // namespace app
