// libcurl, loaded on the first call of one of its functions rather than when the program starts:
// its dependencies (TLS, Kerberos, LDAP, RTMP libraries) cost a sign-in window that moves no file,
// and a command that only asks the catalogue, about 5 MiB and a few milliseconds. The program calls
// libcurl's functions by their own names; these definitions take the library's place and pass
// each call on, as Qt does with OpenSSL.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace {

// The options that take a value take one: a long, a pointer or a curl_off_t, each one 64-bit word
// passed alike on the 64-bit Linux this program is built for; it is passed on as a pointer.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*),
    "an option's value is passed on as one machine word");

void* library()
{
    static void* handle = nullptr;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Nothing transfers without it; the package depends on it.
            std::fprintf(stderr, "quillory: libcurl could not be loaded: %s\n", dlerror());
            std::abort();
        }
    });
    return handle;
}

template <class F> F resolved(const char* name)
{
    void* symbol = dlsym(library(), name);
    if (!symbol) {
        std::fprintf(stderr, "quillory: libcurl has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

// The library's function of that name, resolved once.
#define REAL(name) static const auto real = resolved<decltype(&::name)>(#name)

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    REAL(curl_global_init);
    return real(flags);
}

curl_version_info_data* curl_version_info(CURLversion version)
{
    REAL(curl_version_info);
    return real(version);
}

CURL* curl_easy_init(void)
{
    REAL(curl_easy_init);
    return real();
}

void curl_easy_cleanup(CURL* handle)
{
    REAL(curl_easy_cleanup);
    real(handle);
}

void curl_easy_reset(CURL* handle)
{
    REAL(curl_easy_reset);
    real(handle);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    REAL(curl_easy_setopt);
    va_list arguments;
    va_start(arguments, option);
    void* value = va_arg(arguments, void*);
    va_end(arguments);
    return real(handle, option, value);
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    REAL(curl_easy_getinfo);
    va_list arguments;
    va_start(arguments, info);
    void* value = va_arg(arguments, void*);
    va_end(arguments);
    return real(handle, info, value);
}

const char* curl_easy_strerror(CURLcode code)
{
    REAL(curl_easy_strerror);
    return real(code);
}

char* curl_easy_escape(CURL* handle, const char* text, int length)
{
    REAL(curl_easy_escape);
    return real(handle, text, length);
}

void curl_free(void* pointer)
{
    REAL(curl_free);
    real(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    REAL(curl_slist_append);
    return real(list, text);
}

void curl_slist_free_all(curl_slist* list)
{
    // Freeing nothing needs no library.
    if (!list)
        return;
    REAL(curl_slist_free_all);
    real(list);
}

CURLSH* curl_share_init(void)
{
    REAL(curl_share_init);
    return real();
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    REAL(curl_share_setopt);
    va_list arguments;
    va_start(arguments, option);
    void* value = va_arg(arguments, void*);
    va_end(arguments);
    return real(share, option, value);
}

CURLSHcode curl_share_cleanup(CURLSH* share)
{
    REAL(curl_share_cleanup);
    return real(share);
}

CURLM* curl_multi_init(void)
{
    REAL(curl_multi_init);
    return real();
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    REAL(curl_multi_cleanup);
    return real(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle)
{
    REAL(curl_multi_add_handle);
    return real(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    REAL(curl_multi_remove_handle);
    return real(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    REAL(curl_multi_perform);
    return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready)
{
    REAL(curl_multi_poll);
    return real(multi, extra, count, timeoutMs, ready);
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    REAL(curl_multi_wakeup);
    return real(multi);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left)
{
    REAL(curl_multi_info_read);
    return real(multi, left);
}

CURLMcode curl_multi_fdset(CURLM* multi, fd_set* read, fd_set* write, fd_set* error, int* highest)
{
    REAL(curl_multi_fdset);
    return real(multi, read, write, error, highest);
}

} // extern "C"
