/*
 * Turns a device result into a wire reply, and a reply code back into what a client acts on.
 * BuildPipeReply clears the caller's buffer on failure, then hands over to BuildPipeReplyFrom,
 * which only reads its source.
 */
#include "pipe_reply.h"

#include <cstring>

void BuildPipeReplyFrom(DeviceResult result, uint32_t count, const uint8_t buffer[PipeDataSize],
                        PipeReply* reply)
{
    if (count > PipeDataSize)
        count = PipeDataSize;
    uint32_t copied = count;
    switch (result) {
    case DeviceBusy:
        reply->code = ReplyBusy;
        break;
    case DeviceFailed:
        reply->code = ReplyFailed;
        copied = 0;
        break;
    case DeviceGranted:
        reply->code = ReplyGranted;
        break;
    case DeviceRefused:
        reply->code = ReplyRefused;
        break;
    case DeviceSucceeded:
        reply->code = count == 0 ? ReplyNoData : ReplyData;
        break;
    default:
        reply->code = ReplyData;
        break;
    }
    // Each byte of the reply is written once: the bytes copied, then zeros.
    memcpy(reply->data, buffer, copied);
    // With 10 bytes copied this clears the other 4086, so nothing left in a reused reply goes out.
    memset(reply->data + copied, 0, PipeDataSize - copied);
}

void BuildPipeReply(DeviceResult result, uint32_t count, uint8_t buffer[PipeDataSize],
                    PipeReply* reply)
{
    if (result == DeviceFailed)
        memset(buffer, 0, PipeDataSize);
    BuildPipeReplyFrom(result, count, buffer, reply);
}

ReplyMeaning ClassifyReplyCode(int32_t code)
{
    switch (code) {
    case ReplyBusy:
        return MeaningBusy;
    case ReplyNoData:
        return MeaningNoData;
    case ReplyFailed:
        return MeaningFailed;
    // Granted, refused and unknown codes also land here, so MeaningData does not prove that the
    // code was ReplyData.
    default:
        return MeaningData;
    }
}
