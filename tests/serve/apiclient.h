#pragma once

#include <string>

#include <cpl_json.h>
#include <httplib.h>

#include "serverprocess.h"

namespace vorel::serve_test {

// A request to the server under test, from its own page unless told
// otherwise: the token in X-Vorel-Token, the Host and Origin its own.
struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
  std::string disposition;  // Content-Disposition
  std::string type;         // Content-Type
  CPLJSONObject json() const;
};

Answer post(const ServerProcess& server, const std::string& path, const std::string& body,
            const httplib::Headers& headers = {}, bool withToken = true);
Answer get(const ServerProcess& server, const std::string& path, const httplib::Headers& headers = {},
           bool withToken = true);

// Sends raw bytes on a fresh connection and returns whatever comes back
// before the server closes it (or a second passes).
std::string rawExchange(const ServerProcess& server, const std::string& bytes, bool closeEarly = false);

}  // namespace vorel::serve_test
