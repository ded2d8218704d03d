#include "play/audio/fluid_log.h"

#include <fluidsynth.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef JY_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace jy {
namespace {

// A fixed buffer, so that logging from the audio thread never allocates.
std::mutex logMutex;
char lastError[512] = {};

void keep(const char* text) noexcept
{
    std::lock_guard lock(logMutex);
    std::snprintf(lastError, sizeof lastError, "%s", text);
}

void keepFluidMessage(int level, const char* message, void*) noexcept
{
    if (message && level <= FLUID_WARN)
        keep(message);
}

void dropFluidMessage(int, const char*, void*) noexcept {}

#ifdef JY_HAVE_ALSA
void keepAlsaMessage(const char*, int, const char*, int, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    keep(text);
}
#endif

} // namespace

void installQuietAudioLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, keepFluidMessage, nullptr);
        fluid_set_log_function(FLUID_ERR, keepFluidMessage, nullptr);
        fluid_set_log_function(FLUID_WARN, keepFluidMessage, nullptr);
        fluid_set_log_function(FLUID_INFO, dropFluidMessage, nullptr);
        fluid_set_log_function(FLUID_DBG, dropFluidMessage, nullptr);
#ifdef JY_HAVE_ALSA
        snd_lib_error_set_handler(keepAlsaMessage);
#endif
    });
}

QString lastAudioLogError()
{
    std::lock_guard lock(logMutex);
    return QString::fromLocal8Bit(lastError);
}

} // namespace jy

#if defined(__SANITIZE_THREAD__)
// FluidSynth runs parts of its work on OpenMP threads; libgomp's own
// hand-overs are invisible to ThreadSanitizer and show up as races inside it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libgomp.so.1\n";
}
#endif
