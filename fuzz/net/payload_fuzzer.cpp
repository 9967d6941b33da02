// Fuzz target: the payload parsers of both sides and the block reader over arbitrary bytes.
// Only ConnessioneFallitaEccezzione may come out of them; a data message that parses must
// encode back to a payload that parses the same.
#include <cstdint>
#include <cstdlib>

#include "log/log.hpp"
#include "net/block.hpp"
#include "net/message.hpp"
#include "net/text.hpp"

namespace {

using namespace pig::net;

void check_round_trip(const Payload& p) {
    if (p.kind != kind::data) return;
    std::vector<Bytes> params(p.message.params.begin() + 1, p.message.params.end());
    Bytes again = encode_data_message(p.message.number, p.message.command, params);
    Payload q = parse_server_payload(again);
    if (!(q.message == p.message)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (pig::log::log_quiet(), true);
    (void)quiet;
    ByteView in(data, size);

    try {
        check_round_trip(parse_server_payload(in));
    } catch (const ConnessioneFallitaEccezzione&) {
    }
    try {
        check_round_trip(parse_client_payload(in));
    } catch (const ConnessioneFallitaEccezzione&) {
    }

    // The same bytes as a stream of frames, each payload parsed as the client would.
    MemoryReader stream(in);
    try {
        for (int i = 0; i < 64; ++i) {
            Bytes payload = read_block(stream);
            if (payload.empty()) continue;
            try {
                parse_server_payload(payload);
            } catch (const ConnessioneFallitaEccezzione&) {
            }
        }
    } catch (const ConnessioneFallitaEccezzione&) {
    }

    // Texts: never fail on content, and a decoded text encodes and decodes to itself.
    std::string text = ConvertitoreStringa::ToString(in);
    if (ConvertitoreStringa::ToString(ConvertitoreStringa::FromString(text)) != text) std::abort();
    return 0;
}
