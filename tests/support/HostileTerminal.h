#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

// A terminal that misbehaves, for tests and benchmarks of the client: a
// listener on 127.0.0.1 that accepts connections, answers a Connect as a
// terminal would, then answers the requests that follow in the way its
// script says. It runs on a thread of its own (the client's calls block),
// speaks just enough of the wire protocol, and gives up on a connection after
// `patience` ms by closing it, so a client that never ends its call sees
// ConnectionLost instead of hanging a test.
class HostileTerminal {
public:
    enum class Script {
        WellFormed,      // an honest log of `records` records in chunks of about 256 KiB
        HugeTransfer,    // announces 2^31 records in 2^20 chunks and sends full chunks
        EmptyChunks,     // announces `records` records in as many chunks, each carrying none
        PastTotal,       // announces `records` records in two chunks, the first carries all of them
        // These three misbehave on every request after the Connect:
        Drip,            // answers with a frame announcing 64 KiB, one byte every 300 ms
        EventFlood,      // answers with events only, one every millisecond
        WrongSequence,   // answers again and again, but never with the request's sequence number
        LongUserName,    // a user list whose one user has a 200-byte name
        SlowConnect,     // a well-formed terminal that answers the Connect after `amount` ms
    };

    // amount: the records of a transfer, or the delay of SlowConnect.
    explicit HostileTerminal(Script script, quint32 amount = 0, int patienceMs = 30000);
    ~HostileTerminal();
    HostileTerminal(const HostileTerminal&) = delete;
    HostileTerminal& operator=(const HostileTerminal&) = delete;

    // The port it listens on (0 when listening failed).
    int port() const { return m_port; }

private:
    void run();
    void serve(int fd);

    Script m_script;
    quint32 m_records;
    int m_patienceMs;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
