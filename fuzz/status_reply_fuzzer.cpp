// Fuzz target "status_reply": the status reply reader on any bytes of any length,
// held in an exact-size heap copy so that a read past them is caught. A reply it
// accepts is written again with the encoder and read back: the head fields, the
// model and, where the sections were whole, the DOC items and the DSC byte must
// come back as they were read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "status_reply_format.h"

namespace {

bool Contains(const std::vector<uint8_t>& bytes, const uint8_t tag[4])
{
    return std::search(bytes.begin(), bytes.end(), tag, tag + 4) != bytes.end();
}

void CheckReadBack(const StatusReplyFields& read, size_t length)
{
    // The sections need 28 + 4 + items + 5 + 4 + model + 1 bytes, "END:" four more.
    size_t sections = ReplyHeadSize + 4 + read.docItems.size() + 5 + 4 + read.model.size() + 1;
    size_t size = std::max(length, sections + sizeof(ReplyEndTag));
    std::vector<uint8_t> again = EncodeStatusReply(read, size);
    FUZZ_CHECK(again.size() == size);

    StatusReplyFields back;
    FUZZ_CHECK(DecodeStatusReply(again.data(), again.size(), &back));
    FUZZ_CHECK(back.declaredLength == std::min<size_t>(size, 0xFFFF));
    FUZZ_CHECK(back.kind == read.kind && back.phase == read.phase);
    FUZZ_CHECK(back.errors == read.errors && back.warnings == read.warnings);
    FUZZ_CHECK(back.pagesDone == read.pagesDone && back.pagesTotal == read.pagesTotal);
    FUZZ_CHECK(back.counter == read.counter && back.level == read.level);
    FUZZ_CHECK(back.picture == read.picture && back.jobId == read.jobId);
    FUZZ_CHECK(back.sequence == read.sequence && back.lock == read.lock);
    FUZZ_CHECK(back.model == read.model);
    FUZZ_CHECK(back.hasDsc && back.hasEnd);
    // Items that hold the DSC tag themselves end the item list early when read back.
    if (read.hasDsc && !Contains(read.docItems, ReplyDscTag)) {
        FUZZ_CHECK(back.docItems == read.docItems);
        FUZZ_CHECK(back.dsc == read.dsc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size]);
    if (size)
        memcpy(reply.get(), data, size);

    StatusReplyFields read;
    bool accepted = DecodeStatusReply(reply.get(), size, &read);
    FUZZ_CHECK(accepted == (size >= ReplyHeadSize && data[0] == 'K' && data[1] == 'S'));
    if (!accepted)
        return 0;
    FUZZ_CHECK(read.docItems.size() % 2 == 0);
    FUZZ_CHECK(read.model.find(';') == std::string::npos);
    FUZZ_CHECK(read.docItems.size() + read.model.size() <= size);
    CheckReadBack(read, size);
    return 0;
}
