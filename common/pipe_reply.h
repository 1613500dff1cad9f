// The one rule that turns a command's DeviceResult, byte count and 4096-byte
// buffer into the 4100-byte reply written on the status pipe.
#pragma once

#include "link_state.h"
#include "pipe_records.h"

// Fills `reply` from result, count and buffer:
//   -1 -> ReplyBusy, 3/4 -> ReplyGranted/ReplyRefused, each with the first count bytes;
//    0 -> ReplyFailed, the buffer is set to zero first, so the data area is all zero;
//    1 with count 0 -> ReplyNoData, nothing copied;
//   any other result (1 with bytes included) -> ReplyData with the first count bytes.
// A count above 4096 copies 4096 bytes: the data area is never overrun.
void BuildPipeReply(DeviceResult result, uint32_t count, uint8_t buffer[PipeDataSize],
                    PipeReply* reply);
// The same reply from bytes that stay as they are (a kept status): for result 0
// nothing is copied, so the data area is all zero just the same.
void BuildPipeReplyFrom(DeviceResult result, uint32_t count, const uint8_t buffer[PipeDataSize],
                        PipeReply* reply);

// What a client makes of a reply code (the monitor's WM_APP+7 link states for the
// first three, status bytes for everything else).
enum ReplyMeaning {
    MeaningFailed = ReportLinkFailed,
    MeaningNoData = ReportNoData,
    MeaningBusy = ReportPortBusy,
    MeaningData = 3,
};
ReplyMeaning ClassifyReplyCode(int32_t code);
