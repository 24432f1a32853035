#pragma once

#include <string>
#include <string_view>

#include "lib/common/protocol/http_status.h"

namespace zelor::modules::service {

// The method of a file request, as far as the operations tell them apart.
enum class FileMethod { kGet, kPost, kOther };

// What a file operation answers: the HTTP status and the reply body.
struct FileAnswer {
  int status = http_status::kInternalError;
  std::string body;
};

// The file server's three operations on the files below root, for the URI of
// a request (/file/<operation>/<path>; the query names no file). Every path
// is checked before anything is touched: a refused request changes nothing.

// The whole file, every byte (200); 204 when it does not exist, cannot be
// read or is no regular file (a FIFO, folder or device is never opened); 405
// for another method than GET; 400 for a "." or ".." segment or a path that
// resolves outside root.
FileAnswer readProjectFile(const std::string& root, std::string_view uri, FileMethod method);

// Replaces the file with exactly body, through a file beside it that is
// flushed and renamed over it: {"status":true} (200) only once every byte is
// on disk, else 500 {"status":false} with the old file kept. 405 for another
// method than POST, before any folder is made; 400 for a path that is not
// strictly below root, that resolves outside it, names a folder or lies
// below a regular file, or that holds anything but a regular file or a link
// to one inside root (neither is then replaced nor followed).
FileAnswer writeProjectFile(const std::string& root, std::string_view uri, FileMethod method, std::string_view body);

// Removes the file or folder (a link: the link itself), {"status":true}
// (200). 405 for another method than POST; 400 for the root itself, a "." or
// ".." segment or a folder that resolves outside root; 204 when it does not
// exist; 500 when it cannot be removed.
FileAnswer deleteProjectFile(const std::string& root, std::string_view uri, FileMethod method);

}  // namespace zelor::modules::service
