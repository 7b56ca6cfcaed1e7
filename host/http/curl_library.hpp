// libcurl, loaded the first time an exchange needs it rather than when the
// program starts: with its protocol stack (LDAP, RTMP, SASL, SSH, GnuTLS…)
// it is the largest part of what the program would otherwise load and
// relocate before its window shows, and a start often makes no request at
// all. The program is not linked against it; `curl_library()` opens
// libcurl.so.4 once, takes the functions the client uses and runs
// curl_global_init.
#pragma once

#include <curl/curl.h>

#include <string>

#include "records/result.hpp"

namespace host::http {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_strerror) url_strerror;
};

// The library, loaded and initialised on the first call (from any thread;
// later calls wait for the first). An error names what failed ("libcurl
// could not be loaded: …"); it is the same on every call.
records::Result<const CurlLibrary*, std::string> curl_library();

}  // namespace host::http
