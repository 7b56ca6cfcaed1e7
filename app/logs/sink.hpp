// The one process-wide log sink: the filter and a writer of whole lines,
// built on spdlog. Installed once; a second installation fails and changes
// nothing. The sink lives until the process ends.
#pragma once

#include <string>

#include "app/logs/filter.hpp"
#include "records/result.hpp"

namespace app::logs {

// Appends each line to the open file `fd` in one write (the sink owns it).
records::Result<void, std::string> install_file_sink(LogFilter filter, int fd);
// Writes each line to standard error, with colour when `colour`. Never
// standard output: that belongs to whatever the process prints for others.
records::Result<void, std::string> install_stderr_sink(LogFilter filter, bool colour);

bool sink_installed();

}  // namespace app::logs
