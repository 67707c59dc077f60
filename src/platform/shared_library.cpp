#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace kalmosa {

SharedLibrary::SharedLibrary(const char* name) : name_(name) {
  // Never closed: its functions may be in use until the program ends.
  handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    problem_ = why != nullptr ? why : name_ + " cannot be loaded";
  }
}

void* SharedLibrary::address_of(const char* symbol) {
  if (handle_ == nullptr) return nullptr;
  void* address = ::dlsym(handle_, symbol);
  if (address == nullptr && problem_.empty()) problem_ = name_ + " lacks " + symbol;
  return address;
}

}  // namespace kalmosa
