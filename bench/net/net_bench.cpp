// Data messages encoded and decoded, small (a two-byte command and three parameters) and large
// (a 1 MiB text), each also as a ratio to memcpy of the same number of bytes measured in the
// same run (counter vs_memcpy; BM_Memcpy* are the same baseline as benchmarks of their own).
// The _Before cases run the codec as it was (tests/net/legacy_codec.hpp) for comparison. Last,
// one Update of a healthy idle connection on loopback.
#include <benchmark/benchmark.h>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstring>
#include <thread>

#include "legacy_codec.hpp"
#include "log/log.hpp"
#include "net/block.hpp"
#include "net/connection.hpp"
#include "net/params.hpp"
#include "net/text.hpp"

namespace {

using namespace pig::net;
using Clock = std::chrono::steady_clock;

// Nanoseconds per memcpy of n bytes, over enough repetitions to be stable.
double memcpy_ns(std::size_t n) {
    Bytes src(n, 0x5A), dst(n);
    // About 64 MiB is copied in total whatever the size: n = 1 MiB gives 64 repetitions, n = 64
    // gives 1,048,576. The inner max keeps n = 0 from dividing by zero, and the outer one leaves a
    // single copy when n is over 64 MiB.
    std::size_t reps = std::max<std::size_t>(1, (64u << 20) / std::max<std::size_t>(n, 1));
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < reps; ++i) {
        std::memcpy(dst.data(), src.data(), n);
        // Nothing reads dst afterwards, so without these two calls the compiler could drop the
        // copies and the loop would time nothing.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(reps);
}

// Runs `body` as the timed loop and adds the ratio to memcpy of `bytes` bytes.
template <class F>
void timed_vs_memcpy(benchmark::State& state, std::size_t bytes, F body) {
    // This clock brackets the whole loop and the mean per iteration comes from it, because the
    // ratio has to be worked out here, before the library reports its own time.
    auto t0 = Clock::now();
    for (auto _ : state) body();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    state.counters["wire_bytes"] = double(bytes);
    // The memcpy baseline runs after the loop has ended, so it adds nothing to the benchmark's own
    // time. If body takes 300 ns and the copy 100 ns, the counter shows 3.
    state.counters["vs_memcpy"] = ns / memcpy_ns(bytes);
}

const Byte kCmd[] = {2, 11};

// The text comes last, and the decoding cases ask for it as parameter 3: positions are counted
// from 1.
std::vector<Bytes> small_params() {
    return {param_u64(42), param_i32(123456), param_text("Anna")};
}
// 1,048,576 ASCII characters, so the conversions never meet a multi-byte sequence.
std::string large_text() {
    return std::string(1u << 20, 'x');
}

// memcpy of the wire bytes of each message: the baseline the codec is measured against.
void BM_MemcpySmall(benchmark::State& state) {
    // The frame is encoded once, untimed, only to learn how many bytes the copy must move.
    std::size_t n = encode_data_frame(7, kCmd, small_params()).size();
    Bytes src(n, 0x5A), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void BM_MemcpyLarge(benchmark::State& state) {
    std::string text = large_text();
    const ParamRef params[] = {ParamRef::text(text)};
    std::size_t n = encode_data_frame(7, kCmd, params).size();
    Bytes src(n, 0x5A), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
    state.counters["wire_bytes"] = double(n);
}

// Before: the codec as it was (layer by layer, a buffer each).
void BM_EncodeSmall_Before(benchmark::State& state) {
    auto params = small_params();
    std::size_t wire = legacy::encode_frame(7, kCmd, params).size();
    // The parameters are built outside the body, so only the encoding is timed. The _Layered and
    // plain small cases do the same, which keeps the three comparable.
    timed_vs_memcpy(state, wire, [&] {
        Bytes f = legacy::encode_frame(7, kCmd, params);
        benchmark::DoNotOptimize(f.data());
    });
}

void BM_DecodeSmall_Before(benchmark::State& state) {
    // Decoding starts from the payload, without the frame around it, so here wire_bytes and the
    // memcpy baseline refer to the payload's size.
    Bytes payload = legacy::encode_data_message(7, kCmd, small_params());
    timed_vs_memcpy(state, payload.size(), [&] {
        DataMessage m = legacy::parse_data_payload(payload);
        std::string t = legacy::ToString(param_at(m.params, 3, 0));
        benchmark::DoNotOptimize(t.data());
    });
}

void BM_EncodeLargeText_Before(benchmark::State& state) {
    std::string text = large_text();
    std::size_t wire = legacy::encode_frame(7, kCmd, {{legacy::FromString(text)}}).size();
    timed_vs_memcpy(state, wire, [&] {
        // The text is converted inside the body so that its cost is counted, as it is in
        // BM_EncodeLargeText, where the conversion happens within encode_data_frame.
        std::vector<Bytes> params{legacy::FromString(text)};
        Bytes f = legacy::encode_frame(7, kCmd, params);
        benchmark::DoNotOptimize(f.data());
    });
}

void BM_DecodeLargeText_Before(benchmark::State& state) {
    Bytes payload = legacy::encode_data_message(7, kCmd, {{legacy::FromString(large_text())}});
    timed_vs_memcpy(state, payload.size(), [&] {
        DataMessage m = legacy::parse_data_payload(payload);
        std::string t = legacy::ToString(param_at(m.params, 1, 0));
        benchmark::DoNotOptimize(t.data());
    });
}

// After: the whole frame in one pass (texts converted straight into it), and the payload read
// from memory without a stream.
void BM_EncodeSmall(benchmark::State& state) {
    auto params = small_params();
    std::size_t wire = encode_data_frame(7, kCmd, params).size();
    timed_vs_memcpy(state, wire, [&] {
        Bytes f = encode_data_frame(7, kCmd, params);
        benchmark::DoNotOptimize(f.data());
    });
}

// The layered calls every sender makes today (payload, then frame), with the new conversion.
void BM_EncodeSmall_Layered(benchmark::State& state) {
    auto params = small_params();
    std::size_t wire = encode_frame(Frame(encode_data_message(7, kCmd, params))).size();
    timed_vs_memcpy(state, wire, [&] {
        // The payload is built as a message of its own and then encoded again as a frame; the gap
        // between this and BM_EncodeSmall is the cost of the extra layer.
        Bytes f = encode_frame(Frame(encode_data_message(7, kCmd, params)));
        benchmark::DoNotOptimize(f.data());
    });
}

void BM_DecodeSmall(benchmark::State& state) {
    Bytes payload = encode_data_message(7, kCmd, small_params());
    timed_vs_memcpy(state, payload.size(), [&] {
        Payload p = parse_server_payload(payload);
        benchmark::DoNotOptimize(read_text(p.message.params, 3).data());
    });
}

void BM_EncodeLargeText(benchmark::State& state) {
    std::string text = large_text();
    const ParamRef params[] = {ParamRef::text(text)};
    std::size_t wire = encode_data_frame(7, kCmd, params).size();
    timed_vs_memcpy(state, wire, [&] {
        Bytes f = encode_data_frame(7, kCmd, params);
        benchmark::DoNotOptimize(f.data());
    });
}

void BM_EncodeLargeText_Layered(benchmark::State& state) {
    std::string text = large_text();
    std::size_t wire =
        encode_frame(Frame(encode_data_message(7, kCmd, {{param_text(text)}}))).size();
    timed_vs_memcpy(state, wire, [&] {
        std::vector<Bytes> params{param_text(text)};
        Bytes f = encode_frame(Frame(encode_data_message(7, kCmd, params)));
        benchmark::DoNotOptimize(f.data());
    });
}

void BM_DecodeLargeText(benchmark::State& state) {
    Bytes payload = encode_data_message(7, kCmd, {{param_text(large_text())}});
    timed_vs_memcpy(state, payload.size(), [&] {
        Payload p = parse_server_payload(payload);
        std::string t = read_text(p.message.params, 1);
        benchmark::DoNotOptimize(t.data());
    });
}

// The framing alone, with the text already in UTF-16 (no conversion).
void BM_EncodeLargeBytes(benchmark::State& state) {
    // The conversion is done here, before the timing, so the difference from BM_EncodeLargeText
    // shows what converting the text costs.
    std::vector<Bytes> params{param_text(large_text())};
    std::size_t wire = encode_data_frame(7, kCmd, params).size();
    timed_vs_memcpy(state, wire, [&] {
        Bytes f = encode_data_frame(7, kCmd, params);
        benchmark::DoNotOptimize(f.data());
    });
}

void BM_DecodeLargeBytes(benchmark::State& state) {
    Bytes payload = encode_data_message(7, kCmd, {{param_text(large_text())}});
    timed_vs_memcpy(state, payload.size(), [&] {
        Payload p = parse_server_payload(payload);
        // Takes only the address of the parameter's bytes, with no read_text, so the time is that
        // of parsing alone.
        benchmark::DoNotOptimize(p.message.params.back().data());
    });
}

// A connection whose callbacks do nothing, so that the time measured is that of Update itself and
// not of a game reacting to it.
class IdleConnection : public TieniConnessione::Connessione {
  public:
    using Connessione::Connessione;
    // ferma() is called here, while the overrides below can still be reached; once this destructor
    // has finished, virtual calls would go to the base class's versions.
    ~IdleConnection() override { ferma(); }
    void DatoRicevuto(const Bytes&, const Parametri&) override {}
    void connessione_in_corso() override {}
    void connssione_effettuata() override {}
    std::string GetExtId() override { return {}; }
    void Loop() override {}
    void analizza(const Bytes&, const Parametri&) override {}
};

void BM_UpdateIdleHealthy(benchmark::State& state) {
    pig::log::log_quiet();
    // pronto_a_inviare is static, shared by all connections, and the library may call this
    // function several times, so the class state is reset before the connection is made.
    TieniConnessione::Connessione::reset_class_state();
    asio::io_context io;
    // Port 0 lets the system choose a free port, which local_endpoint() then gives to the client.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    IdleConnection conn("127.0.0.1", acceptor.local_endpoint().port());
    // Client and server share this thread: a blocking accept would keep conn.Update() from
    // running, and the connection might never be started.
    acceptor.non_blocking(true);
    asio::ip::tcp::socket peer(io);
    asio::error_code ec;
    // Each round steps the client, then tries the accept, whose "nothing yet" goes into ec instead
    // of being thrown. The loop ends once the six bytes of the client's request are waiting, or
    // after 5000 rounds, at least five seconds.
    for (int i = 0; i < 5000; ++i) {
        conn.Update();
        if (!peer.is_open()) acceptor.accept(peer, ec);
        if (peer.is_open() && peer.available(ec) >= 6) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!peer.is_open()) {
        state.SkipWithError("no connection");
        return;
    }
    // Blocking again, so that the read below waits for all six bytes and the write returns once
    // the whole grant is sent.
    peer.non_blocking(false);
    std::array<Byte, 6> request{};
    // The request is only taken off the socket; its contents are not examined.
    asio::read(peer, asio::buffer(request));
    Bytes grant = encode_frame(frame_session_granted("1"));
    asio::write(peer, asio::buffer(grant));
    // The client learns of the grant only through Update, so it is stepped until it reports that
    // it can send, with the same limit of 5000 rounds.
    for (int i = 0; i < 5000 && !TieniConnessione::Connessione::pronto_a_inviare; ++i) {
        conn.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A few more steps before the timing, so that work directly following the grant does not count
    // as idle cost.
    for (int i = 0; i < 5; ++i) conn.Update();
    if (!TieniConnessione::Connessione::pronto_a_inviare) {
        state.SkipWithError("no session");
        return;
    }
    // The peer stays open but sends nothing more, and there is no sleep between calls: each
    // iteration is one Update.
    for (auto _ : state) conn.Update();
    // Tells whether the session outlasted the loop: 0 means that some of the measured calls ran on
    // a connection that was no longer ready.
    state.counters["ready_after"] = TieniConnessione::Connessione::pronto_a_inviare ? 1 : 0;
}

}  // namespace

// Small cases report in the default nanoseconds and large ones in microseconds. The variants of
// one operation are registered side by side, so their rows can be compared directly in the output.
BENCHMARK(BM_MemcpySmall);
BENCHMARK(BM_MemcpyLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeSmall_Before);
BENCHMARK(BM_EncodeSmall_Layered);
BENCHMARK(BM_EncodeSmall);
BENCHMARK(BM_DecodeSmall_Before);
BENCHMARK(BM_DecodeSmall);
BENCHMARK(BM_EncodeLargeText_Before)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLargeText_Layered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLargeText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLargeText_Before)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLargeText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLargeBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLargeBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateIdleHealthy);

BENCHMARK_MAIN();
