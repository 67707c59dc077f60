// A shared library opened only when a feature first needs it (the preview window's SDL,
// libtiff for the TIFFs the in-place reader does not read, libwebp, libheif and librsvg), so
// that runs without that feature neither load it nor the libraries it brings.
#pragma once

#include <string>
#include <type_traits>

namespace kalmosa {

class SharedLibrary {
 public:
  // Opens `name` (a file name the dynamic loader looks up, such as "libtiff.so.6").
  explicit SharedLibrary(const char* name);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // True when the library and every function asked for so far were found.
  bool usable() const { return problem_.empty(); }
  // Why not: the loader's words.
  const std::string& problem() const { return problem_; }

  // Points `slot`, a function pointer of the function's own type, at `symbol`.
  template <typename Function>
  void resolve(Function& slot, const char* symbol) {
    static_assert(std::is_pointer_v<Function>);
    slot = reinterpret_cast<Function>(address_of(symbol));
  }

 private:
  void* address_of(const char* symbol);

  std::string name_;
  void* handle_ = nullptr;
  std::string problem_;
};

// The functions of library `name` in an `Api`, a struct of function pointers, from its
// first call on: that call opens the library and has `resolve(library, api)` point each at
// its symbol (and do what the library wants done once, when library.usable()). nullptr,
// with the loader's reason in `problem`, when the library or one of them is missing. Each
// call site, with its own `resolve`, has its library and functions of its own.
template <typename Api, typename Resolve>
const Api* load_once(const char* name, Resolve resolve, std::string& problem) {
  static Api api;
  static SharedLibrary library(name);
  static const bool usable = [&] {
    resolve(library, api);
    return library.usable();
  }();
  problem = library.problem();
  return usable ? &api : nullptr;
}

}  // namespace kalmosa
