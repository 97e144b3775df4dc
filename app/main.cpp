// The launcher executable: see README.md for its options, transcript and exit statuses.

#include "app/App.h"
#include "app/Options.h"

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Past a file-size limit a write then fails with EFBIG and is reported like any other
    // failed write, instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    app::Options options;
    if (auto err = app::ParseOptions(argc, argv, options); !err.empty()) {
        std::fprintf(stderr, "launcher: %s\n%s", err.c_str(), app::UsageText());
        return app::EXIT_START_ERROR;
    }
    if (options.help) {
        std::fputs(app::UsageText(), stdout);
        return 0;
    }
    return app::RunApp(options, argv[0]);
}
