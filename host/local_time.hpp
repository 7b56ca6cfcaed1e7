// The process's time zone, settled once at start. With TZ unset the C
// library looks at /etc/localtime again on every local-time conversion (one
// file status per entry when a package's entry times are read); naming the
// same file in TZ keeps local time as it was and lets the library reuse
// what it loaded.
#pragma once

namespace host {

// Sets TZ to ":/etc/localtime" when it is unset; a TZ already set (even
// empty) is left as it is. Call first thing in main, before any thread
// starts: the environment is not safe to change while others read it.
void settle_local_time_zone();

}  // namespace host
