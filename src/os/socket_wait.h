#pragma once
// Waiting on the sockets of loopback HTTP connections, for servers that read
// them through their own stream.
#include <chrono>
#include <string>

namespace ozmir::os {

#ifdef _WIN32
using NativeSocket = unsigned long long;
#else
using NativeSocket = int;
#endif

// Whether the socket can be read (data or end of data) / written within
// `timeout`; false on time-out or error.
bool waitSocketReadable(NativeSocket sock, std::chrono::milliseconds timeout);
bool waitSocketWritable(NativeSocket sock, std::chrono::milliseconds timeout);

// Lets `backlog` connections wait for accept() on a listening socket.
void setListenBacklog(NativeSocket listening, int backlog);

// Sends the end of data after what was written; reading stays possible.
void shutdownSocketWrites(NativeSocket sock);

// The numeric address and port of the socket's peer or of its own end;
// empty and 0 when unknown.
void socketAddress(NativeSocket sock, bool peer, std::string& ip, int& port);

}  // namespace ozmir::os
