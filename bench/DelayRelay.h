// A TCP relay on loopback that makes a fast local server look like one
// across a slow office network: it listens on 127.0.0.1 (a free port) and
// forwards each connection it accepts to a target port on 127.0.0.1, holding
// back every chunk of each direction for half the round trip and, when a rate
// is set, for the chunk's own time on a link of that many bytes per second.
// It counts the connections it forwarded, the bytes each way, and the round
// trips: on each connection, one every time the traffic turns from the client
// sending to the server answering (a request's flight answered), so an
// operation's count is the number of times the program waited on the server.
// Everything runs on the relay's own thread (poll); the counters are read
// from any thread.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace velmora::bench {

class DelayRelay {
public:
    // The counters at one moment; the difference of two says what happened
    // in between.
    struct Mark {
        qint64 roundTrips = 0;
        qint64 connections = 0;
        qint64 toServer = 0; // bytes the clients sent
        qint64 toClient = 0; // bytes the server sent
    };

    // Listens on 127.0.0.1 and forwards to 127.0.0.1:`targetPort`; dies
    // (bench::die) when it cannot listen.
    explicit DelayRelay(int targetPort);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const { return m_port; }

    // The round trip the relay adds (half of it each way) and the rate of
    // each direction in bytes per second (0: no cap). They apply to the
    // chunks read from then on, on open connections too.
    void setLink(int roundTripMs, qint64 bytesPerSecond);

    Mark mark() const;
    // What happened since `before`.
    Mark since(const Mark& before) const;
    // The connections open now.
    int openConnections() const { return m_open.load(); }
    // The round trips of each connection so far, in the order they were
    // accepted (Mark::connections counts them).
    std::vector<qint64> perConnection() const;

private:
    struct State;
    void run();

    int m_port = 0;
    int m_targetPort = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1}; // a pipe that stops the thread
    std::atomic<qint64> m_halfDelayUs{0};
    std::atomic<qint64> m_rate{0};
    std::atomic<qint64> m_roundTrips{0};
    std::atomic<qint64> m_connections{0};
    std::atomic<qint64> m_toServer{0};
    std::atomic<qint64> m_toClient{0};
    std::atomic<int> m_open{0};
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace velmora::bench
