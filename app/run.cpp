#include "app/run.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "app/level_run.h"
#include "app/options.h"
#include "image/output_file.h"

namespace levelray {

Status writeFailure(const OutputFile& out) {
    return Status::failed("Could not write to file: " + out.target() + ": " + out.reason());
}

int printStatus(const Status& status) {
    if (!status.message.empty() || !status.ok()) std::printf("%s\n", status.message.c_str());
    return status.exitCode();
}

int runProgram(int argc, char** argv) {
    // Past a file-size limit a write then fails with "File too large" and
    // the output is cleaned up, instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // The load and the hierarchies allocate on many threads at once, and a
    // thread's heap grows by a call that stops every other thread's page
    // faults: growing it by 32 MB of address space at a time (pages are
    // only used when touched) takes a few such calls instead of hundreds.
    mallopt(M_TOP_PAD, 32 << 20);
#endif
    removeTemporaryFilesOnSignal();
    Options options;
    const Status parsed = options.parse(argc, argv);
    if (!parsed.ok()) return printStatus(parsed);
    // A failed allocation anywhere ends the run with this message (the
    // output is abandoned on the way out), never with an abort.
    try {
        return runLevel(options);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error& error) {
        // A thread that could not be started.
        if (error.code() != std::errc::resource_unavailable_try_again) throw;
    }
    std::fflush(stdout);
    return printStatus(Status::failed("Not enough memory for a " + std::to_string(options.render.width) + " x " +
                                      std::to_string(options.render.height) + " picture"));
}

}  // namespace levelray
