// A shared library opened only when a feature first needs it (the preview window's SDL,
// libtiff for the TIFFs the in-place reader does not read), so that runs without that
// feature neither load it nor the libraries it brings.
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

}  // namespace kalmosa
