#include "apiclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vorel::serve_test {
namespace {

httplib::Headers withDefaults(const ServerProcess& server, httplib::Headers headers, bool withToken) {
  if (withToken && headers.find("X-Vorel-Token") == headers.end()) headers.emplace("X-Vorel-Token", server.token());
  return headers;
}

Answer answerOf(const httplib::Result& result) {
  Answer answer;
  if (!result) return answer;
  answer.status = result->status;
  answer.body = result->body;
  answer.disposition = result->get_header_value("Content-Disposition");
  answer.type = result->get_header_value("Content-Type");
  return answer;
}

}  // namespace

CPLJSONObject Answer::json() const {
  CPLJSONDocument document;
  if (!document.LoadMemory(body)) throw std::runtime_error("the answer is not JSON: " + body.substr(0, 200));
  return document.GetRoot();
}

Answer post(const ServerProcess& server, const std::string& path, const std::string& body,
            const httplib::Headers& headers, bool withToken) {
  httplib::Client client(server.host(), server.port());
  client.set_read_timeout(120);
  client.set_tcp_nodelay(true);
  return answerOf(client.Post(path.c_str(), withDefaults(server, headers, withToken), body, "application/json"));
}

Answer get(const ServerProcess& server, const std::string& path, const httplib::Headers& headers, bool withToken) {
  httplib::Client client(server.host(), server.port());
  client.set_read_timeout(60);
  return answerOf(client.Get(path.c_str(), withDefaults(server, headers, withToken)));
}

std::string rawExchange(const ServerProcess& server, const std::string& bytes, bool closeEarly) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.port()));
  inet_pton(AF_INET, server.host().c_str(), &address.sin_addr);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    throw std::runtime_error("cannot connect to the server");
  }
  if (send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    close(socket);
    return "";
  }
  std::string received;
  if (!closeEarly) {
    for (;;) {
      pollfd ready{socket, POLLIN, 0};
      if (poll(&ready, 1, 1000) <= 0) break;
      char buffer[4096];
      const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(socket);
  return received;
}

}  // namespace vorel::serve_test
