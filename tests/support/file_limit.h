#pragma once

// A file size limit (RLIMIT_FSIZE) with SIGXFSZ ignored, so that a write past
// it fails with EFBIG as on a full disk: for this process while the guard
// lives, or for a child process started through QProcess.

#include <QProcess>
#include <csignal>
#include <sys/resource.h>

namespace jy::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Makes process start its program under a limit of bytes.
    static void applyTo(QProcess& process, rlim_t bytes)
    {
        process.setChildProcessModifier([bytes] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited{};
            getrlimit(RLIMIT_FSIZE, &limited);
            limited.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limited);
        });
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

} // namespace jy::test
