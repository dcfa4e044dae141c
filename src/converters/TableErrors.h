#pragma once
// Errors of the table converters. Each carries the class name that the
// programs print in front of the message ("EInvalidImage: ...").
#include <stdexcept>
#include <string>

namespace vks::tables {

class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  virtual const char* className() const { return "Exception"; }
};

#define VKS_TABLE_ERROR(Name)                                        \
  class Name : public Exception {                                    \
  public:                                                            \
    using Exception::Exception;                                      \
    const char* className() const override { return #Name; }         \
  };

VKS_TABLE_ERROR(EInvalidImage)   // malformed table or text table
VKS_TABLE_ERROR(EReadError)      // data ends before what its counts announce
VKS_TABLE_ERROR(EWriteError)     // output could not be written completely
VKS_TABLE_ERROR(EFOpenError)     // input file cannot be opened
VKS_TABLE_ERROR(EFCreateError)   // output file cannot be created
VKS_TABLE_ERROR(EEncodingError)  // text that cannot be decoded (half a UTF-16 unit)
VKS_TABLE_ERROR(EOSError)        // other system call failures

#undef VKS_TABLE_ERROR

// printf-style message text
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vks::tables
