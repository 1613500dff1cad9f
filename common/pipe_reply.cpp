#include "pipe_reply.h"

#include <cstring>

void BuildPipeReply(DeviceResult result, uint32_t count, uint8_t buffer[PipeDataSize],
                    PipeReply* reply)
{
    memset(reply, 0, sizeof(*reply));
    if (count > PipeDataSize)
        count = PipeDataSize;

    switch (result) {
    case DeviceBusy:
        reply->code = ReplyBusy;
        break;
    case DeviceFailed:
        reply->code = ReplyFailed;
        memset(buffer, 0, PipeDataSize);
        break;
    case DeviceGranted:
        reply->code = ReplyGranted;
        break;
    case DeviceRefused:
        reply->code = ReplyRefused;
        break;
    case DeviceSucceeded:
        if (count == 0) {
            reply->code = ReplyNoData;
            return;
        }
        reply->code = ReplyData;
        break;
    default:
        reply->code = ReplyData;
        break;
    }
    memcpy(reply->data, buffer, count);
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
    default:
        return MeaningData;
    }
}
