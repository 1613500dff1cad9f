// IEEE 1284 device ID text: split in place into the seven fields the service
// knows. Portable C++.
#pragma once

// Each field points into the device ID text, or is null when the field is
// absent (or its value has no closing ';'). Valid as long as the text is.
struct DeviceIdFields {
    char* manufacturer;  // "MFG:" / "MANUFACTURER:"
    char* commandSet;    // "CMD:" / "COMMAND SET:"
    char* model;         // "MDL:" / "MODEL:"
    char* deviceClass;   // "CLS:" / "CLASS:"
    char* description;   // "DES:" / "DESCRIPTOR:"
    char* version;       // "VER:" / "VERSION:"
    char* status;        // "STA:" / "STATUS:"
};

// Fills every field of `fields` from the NUL-terminated, writable `idText` and
// replaces with NUL the ';' that ends each field it sets. A null text leaves
// all fields null.
void ParseDeviceId(char* idText, DeviceIdFields* fields);

// Stores in `valueStart` the address just after the first occurrence of
// `shortKey` in `text`, failing that of `longKey`, or null.
void FindDeviceIdKey(char* text, char** valueStart, const char* shortKey, const char* longKey);

// When `valueStart` is not null and a ';' follows it, replaces that ';' with NUL
// and stores `valueStart` in `field`; otherwise leaves `field` alone.
void CutDeviceIdValue(char* valueStart, char** field);
