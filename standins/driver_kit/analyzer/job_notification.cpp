// Reading and writing job notifications; little-endian, checked against their
// own length so that no read leaves the bytes the monitor handed over.
#include "job_notification.h"

#include <cstring>

namespace {

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter: bytes 34 12 give 0x1234.
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p)
{
    // The high half is widened before the shift; as a promoted int, a half of 0x8000 or more would
    // overflow into the sign bit.
    return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}

void Put16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* p, uint32_t value)
{
    Put16(p, static_cast<uint16_t>(value));
    Put16(p + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace

JobNotification MakeJobNotification(JobEvent event, uint32_t jobId, uint32_t pages, const char16_t* document,
                                    size_t chars, uint32_t flags)
{
    JobNotification notification = {};
    notification.event = event;
    notification.jobId = jobId;
    notification.pages = pages;
    notification.flags = flags;
    // Cutting to 496 units leaves the last of the array's 497 places for the terminator written
    // below.
    notification.documentChars = chars < JobDocumentMaxChars ? chars : JobDocumentMaxChars;
    if (document)
        memcpy(notification.document, document, notification.documentChars * sizeof(char16_t));
    notification.document[notification.documentChars] = 0;
    return notification;
}

bool ReadJobNotification(const uint8_t* data, size_t length, JobNotification* out)
{
    // This comes before any field is read: the fixed offsets below end at byte 25, inside the
    // 28-byte head.
    if (!data || length < JobNotificationHeadSize || length > JobNotificationMaxSize)
        return false;
    if (memcmp(data, JobNotificationMagic, 4) != 0 || Get16(data + 4) != JobNotificationVersion)
        return false;
    uint16_t event = Get16(data + 6);
    if (event < JobStarted || event > JobEnded)
        return false;
    size_t chars = Get16(data + 24);
    // Bounding the count here keeps the copy loop and the terminator inside out->document.
    if (chars > JobDocumentMaxChars)
        return false;
    // The length field, the bytes given and the name must agree exactly: a 10-character name needs
    // 28 + 20 = 48 in both places, so trailing bytes are refused too.
    if (Get32(data + 12) != length || length != JobNotificationHeadSize + 2 * chars)
        return false;
    // *out is written only after every check has passed, so a refused notification leaves the
    // caller's record as it was.
    out->event = static_cast<JobEvent>(event);
    out->jobId = Get32(data + 8);
    out->pages = Get32(data + 16);
    out->flags = Get32(data + 20);
    out->documentChars = chars;
    for (size_t i = 0; i < chars; i++) {
        char16_t c = Get16(data + JobNotificationHeadSize + 2 * i);
        out->document[i] = c < 0x20 ? u' ' : c;  // a control character would break the line
    }
    out->document[chars] = 0;
    return true;
}

size_t WriteJobNotification(const JobNotification& notification, uint8_t* buffer, size_t capacity)
{
    size_t size = JobNotificationHeadSize + 2 * notification.documentChars;
    // The count is tested on its own as well, because a huge count could wrap the size computed
    // above and slip under capacity.
    if (notification.documentChars > JobDocumentMaxChars || size > capacity)
        return 0;
    // Zeroes the whole head first, since bytes 26 and 27 are not set by any of the writes below.
    memset(buffer, 0, JobNotificationHeadSize);
    memcpy(buffer, JobNotificationMagic, 4);
    Put16(buffer + 4, JobNotificationVersion);
    Put16(buffer + 6, notification.event);
    Put32(buffer + 8, notification.jobId);
    Put32(buffer + 12, static_cast<uint32_t>(size));
    Put32(buffer + 16, notification.pages);
    Put32(buffer + 20, notification.flags);
    Put16(buffer + 24, static_cast<uint16_t>(notification.documentChars));
    for (size_t i = 0; i < notification.documentChars; i++)
        Put16(buffer + JobNotificationHeadSize + 2 * i, notification.document[i]);
    return size;
}

void ApplyJobNotification(const JobNotification& notification, JobInfo* job)
{
    if (notification.event == JobEnded) {
        // An end for another job is ignored: if job 8 is already shown when the end of job 7
        // arrives, job 8 stays active.
        if (notification.jobId == job->jobId)
            job->active = false;
        return;
    }
    // Start and sent are treated alike, so a job whose start was missed still appears once its
    // sent notification arrives.
    job->active = true;
    job->jobId = notification.jobId;
    job->pages = notification.pages;
    job->documentChars = notification.documentChars;
    // The extra unit copies the terminator, which both MakeJobNotification and ReadJobNotification
    // place at documentChars.
    memcpy(job->document, notification.document, (notification.documentChars + 1) * sizeof(char16_t));
}
