// The error codes of the keyed files, and their texts: what an operation
// leaves for the program to test, and what a fatal report names.
#pragma once

#include <string_view>

namespace rt {

// Error codes and their texts (errorTextOf).
enum ErrorCode : int {
  kNoError = 0,
  kFileNotFound = 2,               // "FILE NOT FOUND"
  kTooManyOpenFiles = 4,           // "TOO MANY OPEN FILES"
  kAccessDenied = 5,               // "ACCESS DENIED"
  kDataFileMismatch = 27,          // "DATA FILE DOES NOT MATCH PROGRAM"
  kRecordNotAvailable = 33,        // "RECORD NOT AVAILABLE"
  kRecordNotFound = 35,            // "RECORD NOT FOUND"
  kInvalidDataFile = 36,           // "INVALID DATA FILE"
  kFileNotOpen = 37,               // "FILE NOT OPEN"
  kInvalidKeyFile = 38,            // "INVALID KEY FILE"
  kDuplicateKey = 40,              // "CREATES DUPLICATE KEY"
  kInvalidKeyDeclaration = 42,     // "INVALID KEY DECLARATION"
  kKeyFileMustBeRebuilt = 46,      // "KEY FILE MUST BE REBUILT"
  kInvalidRecordDeclaration = 47,  // "INVALID RECORD DECLARATION"
  kReadOnly = 67,                  // "FILE OPENED READ-ONLY"
  kDiskError = 90,                 // "DISK ERROR"
};
std::string_view errorTextOf(int code);

}  // namespace rt
