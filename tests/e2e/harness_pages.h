#pragma once

// The test pages of the end-to-end harness: the shell's own pages (served on its own scheme) and
// the remote pages (served from 127.0.0.1 by the harness's HTTP server).

#include <cstdint>
#include <map>
#include <string>

namespace vorlan::e2e {

// Own pages by asset key ("/bridge.html", "/common.js", ...). `server_origin` is the remote
// server's origin ("http://127.0.0.1:PORT"), for the pages that embed a remote frame.
std::map<std::string, std::string> own_pages(const std::string& server_origin);

// The one inline script of "/hashed.html", whose hash the harness puts in that page's policy.
extern const char* const kHashedInlineScript;

// Remote pages by path ("/remote.html", "/frame.html").
std::map<std::string, std::string> remote_pages();

}  // namespace vorlan::e2e
