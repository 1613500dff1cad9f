/*
 * Turns status fields into the bytes of a reply and back. A reply is a fixed head with numbers at
 * set offsets, then sections marked by four-byte tags: items, the DSC byte and the model name. The
 * encoder builds all of it first and then cuts or pads it to the size asked for. The decoder
 * therefore accepts a reply that breaks off after the head and fills in the sections it finds. A
 * change to the order of the sections has to be made on both sides, since the decoder looks for
 * each tag after the one before.
 */
#include "status_reply_format.h"

#include <algorithm>
#include <cstring>

// Overwrites bytes that must already exist; the vector is not grown.
static void PutBig16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

static void PutBig32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    PutBig16(bytes, offset, static_cast<uint16_t>(value >> 16));
    PutBig16(bytes, offset + 2, static_cast<uint16_t>(value));
}

static uint16_t GetBig16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

static void AppendTag(std::vector<uint8_t>& bytes, const uint8_t tag[4])
{
    bytes.insert(bytes.end(), tag, tag + 4);
}

std::vector<uint8_t> EncodeStatusReply(const StatusReplyFields& fields, size_t size)
{
    std::vector<uint8_t> bytes(ReplyHeadSize, 0);
    bytes[ReplyMagicOffset] = ReplyMagic[0];
    bytes[ReplyMagicOffset + 1] = ReplyMagic[1];
    // Declares the size asked for, not the number of section bytes; 100000 is declared as 0xFFFF.
    PutBig16(bytes, ReplyLengthOffset, static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF)));
    bytes[ReplyKindOffset] = fields.kind;
    bytes[ReplyPhaseOffset] = fields.phase;
    PutBig16(bytes, ReplyErrorsOffset, fields.errors);
    PutBig16(bytes, ReplyWarningsOffset, fields.warnings);
    PutBig16(bytes, ReplyPagesDoneOffset, fields.pagesDone);
    PutBig16(bytes, ReplyPagesTotalOffset, fields.pagesTotal);
    PutBig32(bytes, ReplyCounterOffset, fields.counter);
    bytes[ReplyLevelOffset] = fields.level;
    bytes[ReplyPictureOffset] = fields.picture;
    PutBig16(bytes, ReplyJobIdOffset, fields.jobId);
    bytes[ReplySequenceOffset] = fields.sequence;
    bytes[ReplyVersionOffset] = ReplyFormatVersion;
    bytes[ReplyLockOffset] = fields.lock;

    AppendTag(bytes, ReplyDocTag);
    bytes.insert(bytes.end(), fields.docItems.begin(), fields.docItems.end());
    AppendTag(bytes, ReplyDscTag);
    bytes.push_back(fields.dsc);
    AppendTag(bytes, ReplyModelTag);
    bytes.insert(bytes.end(), fields.model.begin(), fields.model.end());
    bytes.push_back(';');

    // Too small a size cuts wherever it falls, even inside the head, and leaves no end tag.
    if (size <= bytes.size()) {
        bytes.resize(size);
        return bytes;
    }
    size_t sections = bytes.size();
    bytes.resize(size, 0);
    // The end tag is written only if it fits behind the sections. With two items and a five-letter
    // model they take 51 bytes, so sizes 52 to 54 end in zeros and 55 is the first with the tag.
    if (size >= sections + sizeof(ReplyEndTag))
        memcpy(bytes.data() + size - sizeof(ReplyEndTag), ReplyEndTag, sizeof(ReplyEndTag));
    return bytes;
}

// Gives the first match, or null; fewer than four bytes left simply means no match.
static const uint8_t* FindTag(const uint8_t* from, const uint8_t* end, const uint8_t tag[4])
{
    for (const uint8_t* p = from; end - p >= 4; p++)
        if (memcmp(p, tag, 4) == 0)
            return p;
    return nullptr;
}

bool DecodeStatusReply(const uint8_t* reply, size_t length, StatusReplyFields* fields)
{
    // The length is tested first, so all head reads below stay within the reply. On false `fields`
    // is left untouched.
    if (length < ReplyHeadSize || reply[0] != ReplyMagic[0] || reply[1] != ReplyMagic[1])
        return false;
    *fields = StatusReplyFields();
    // Only recorded; the sections are bounded by `length`, so a part of a reply can be decoded
    // too.
    fields->declaredLength = GetBig16(reply + ReplyLengthOffset);
    fields->kind = reply[ReplyKindOffset];
    fields->phase = reply[ReplyPhaseOffset];
    fields->errors = GetBig16(reply + ReplyErrorsOffset);
    fields->warnings = GetBig16(reply + ReplyWarningsOffset);
    fields->pagesDone = GetBig16(reply + ReplyPagesDoneOffset);
    fields->pagesTotal = GetBig16(reply + ReplyPagesTotalOffset);
    fields->counter = (static_cast<uint32_t>(GetBig16(reply + ReplyCounterOffset)) << 16) |
                      GetBig16(reply + ReplyCounterOffset + 2);
    fields->level = reply[ReplyLevelOffset];
    fields->picture = reply[ReplyPictureOffset];
    fields->jobId = GetBig16(reply + ReplyJobIdOffset);
    fields->sequence = reply[ReplySequenceOffset];
    fields->lock = reply[ReplyLockOffset];

    const uint8_t* end = reply + length;
    const uint8_t* doc = FindTag(reply + ReplyHeadSize, end, ReplyDocTag);
    const uint8_t* dsc = doc ? FindTag(doc + 4, end, ReplyDscTag) : nullptr;
    if (doc && dsc) {
        // Items are whole pairs; the walk stops where "DSC:" starts.
        for (const uint8_t* item = doc + 4; item + 2 <= dsc; item += 2)
            fields->docItems.insert(fields->docItems.end(), item, item + 2);
        // A reply that ends right after the tag has no value byte, and hasDsc stays false.
        if (dsc + 4 < end) {
            fields->hasDsc = true;
            fields->dsc = dsc[4];
        }
    }
    // The model follows the DSC byte; a reply that ends at "DSC:" has none.
    const uint8_t* afterDsc = dsc ? (end - dsc > 4 ? dsc + 5 : end) : reply + ReplyHeadSize;
    const uint8_t* model = FindTag(afterDsc, end, ReplyModelTag);
    if (model) {
        const uint8_t* text = model + 4;
        const uint8_t* stop = std::find(text, end, static_cast<uint8_t>(';'));
        // A name without its ';' was cut off, so the model is left empty rather than half read.
        if (stop != end)
            fields->model.assign(text, stop);
    }
    // The length test keeps the four bytes compared behind the head, so head bytes cannot pass for
    // the end tag.
    fields->hasEnd = length >= ReplyHeadSize + 4 &&
                     memcmp(end - sizeof(ReplyEndTag), ReplyEndTag, sizeof(ReplyEndTag)) == 0;
    return true;
}
