/*
 * Maps an error code to its fixed text, which fatalError copies into the report; the views point
 * at string literals, so they stay valid for the whole run.
 */
#include "runtime/store/file_errors.h"

namespace rt {

std::string_view errorTextOf(int code) {
  switch (code) {
    case kNoError: return "";
    case kFileNotFound: return "FILE NOT FOUND";
    case kTooManyOpenFiles: return "TOO MANY OPEN FILES";
    case kAccessDenied: return "ACCESS DENIED";
    case kDataFileMismatch: return "DATA FILE DOES NOT MATCH PROGRAM";
    case kRecordNotAvailable: return "RECORD NOT AVAILABLE";
    case kRecordNotFound: return "RECORD NOT FOUND";
    case kInvalidDataFile: return "INVALID DATA FILE";
    case kFileNotOpen: return "FILE NOT OPEN";
    case kInvalidKeyFile: return "INVALID KEY FILE";
    case kDuplicateKey: return "CREATES DUPLICATE KEY";
    case kInvalidKeyDeclaration: return "INVALID KEY DECLARATION";
    case kKeyFileMustBeRebuilt: return "KEY FILE MUST BE REBUILT";
    case kInvalidRecordDeclaration: return "INVALID RECORD DECLARATION";
    case kReadOnly: return "FILE OPENED READ-ONLY";
    case kDiskError: return "DISK ERROR";
  }
  // Reached by a number with no case above, such as 1 or 3, so only kNoError gives an empty text.
  return "UNKNOWN ERROR";
}

}  // namespace rt
