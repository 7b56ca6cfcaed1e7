/*
 * Opens libcurl at run time and offers its functions as a table of pointers. The first call of
 * curl_library runs load, which opens the library, looks up each function and initialises libcurl
 * last; later calls return the same table or the same failure text. Code that uses libcurl gets
 * its pointers from here, so initialisation comes before their use.
 */
#include "host/http/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace host::http {
namespace {

constexpr const char* library_name = "libcurl.so.4";

struct Loaded {
  // The table may be used only when failure is empty; after a failed lookup some pointers are
  // still null.
  CurlLibrary library{};
  std::string failure;
};

template <class Function>
bool take(void* handle, const char* name, Function& out, std::string& failure) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    // Keeps the first failure recorded, so later missing names do not replace it.
    if (failure.empty()) failure = std::string("libcurl has no ") + name;
    return false;
  }
  out = reinterpret_cast<Function>(symbol);
  return true;
}

Loaded load() {
  Loaded out;
  // Kept open for the rest of the run: its functions may be in use on any
  // thread until the end.
  void* handle = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    out.failure = std::string("libcurl could not be loaded: ") + (why != nullptr ? why : library_name);
    return out;
  }
  CurlLibrary& l = out.library;
  std::string& f = out.failure;
  decltype(&::curl_global_init) global_init = nullptr;
  // The single & has no short circuit, so each lookup is made even after one has failed.
  const bool all =
      take(handle, "curl_global_init", global_init, f) & take(handle, "curl_easy_init", l.easy_init, f) &
      take(handle, "curl_easy_cleanup", l.easy_cleanup, f) & take(handle, "curl_easy_setopt", l.easy_setopt, f) &
      take(handle, "curl_easy_getinfo", l.easy_getinfo, f) & take(handle, "curl_easy_strerror", l.easy_strerror, f) &
      take(handle, "curl_multi_init", l.multi_init, f) & take(handle, "curl_multi_cleanup", l.multi_cleanup, f) &
      take(handle, "curl_multi_add_handle", l.multi_add_handle, f) &
      take(handle, "curl_multi_remove_handle", l.multi_remove_handle, f) &
      take(handle, "curl_multi_perform", l.multi_perform, f) & take(handle, "curl_multi_poll", l.multi_poll, f) &
      take(handle, "curl_multi_info_read", l.multi_info_read, f) &
      take(handle, "curl_multi_strerror", l.multi_strerror, f) & take(handle, "curl_slist_append", l.slist_append, f) &
      take(handle, "curl_slist_free_all", l.slist_free_all, f) & take(handle, "curl_url", l.url, f) &
      take(handle, "curl_url_cleanup", l.url_cleanup, f) & take(handle, "curl_url_set", l.url_set, f) &
      take(handle, "curl_url_strerror", l.url_strerror, f);
  if (!all) return out;
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    out.failure = std::string("libcurl could not be initialised: ") + l.easy_strerror(code);
  }
  return out;
}

}  // namespace

records::Result<const CurlLibrary*, std::string> curl_library() {
  // The language runs this initialiser once, and threads that arrive meanwhile wait for it. A
  // failure is remembered too: loading is not tried again during the run.
  static const Loaded loaded = load();
  if (!loaded.failure.empty()) return records::Err{loaded.failure};
  return &loaded.library;
}

}  // namespace host::http
