#pragma once
// Error numbers pages get from file operations (the W3C file error codes).
namespace ltn::file {

enum Error : int {
    NotFound = 1,
    Security = 2,
    Abort = 3,
    NotReadable = 4,
    Encoding = 5,
    NoModificationAllowed = 6,
    Syntax = 8,
    InvalidModification = 9,
    QuotaExceeded = 10,
    TypeMismatch = 11,
    PathExists = 12,
};

}  // namespace ltn::file
