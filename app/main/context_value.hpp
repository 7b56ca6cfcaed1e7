// The hook through which a type becomes a context value: a value that a
// command body takes as a parameter and the kernel makes for each call,
// from the registered states and the run's settings, rather than every body
// building it again. Declared beside the type, as
//
//   template <>
//   struct app::main::ContextValue<ProgramContext> {
//     static constexpr auto make = &program_context;  // ProgramContext(const BuildSettings&)
//   };
//
// `make`'s own parameters are read as a body's are (a state, the settings,
// another context value), but take no JSON key; a state that is missing
// rejects the call as it would for the body.
#pragma once

namespace app::main {

template <class T>
struct ContextValue;

}  // namespace app::main
