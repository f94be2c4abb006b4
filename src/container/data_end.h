// Where the container's data ends in the file of an update executable. A
// signed executable carries its Authenticode certificate table behind the
// container, with up to 7 zero bytes of alignment padding before it; the
// data then ends where that table begins.
#ifndef UPDATE_CONTAINER_DATA_END_H
#define UPDATE_CONTAINER_DATA_END_H

#include <stdint.h>

// Signers align the certificate table to this many bytes of the file.
const uint32_t SIGNATURE_ALIGNMENT = 8;

// DataEnd(bytes, size): the offset at which the data ends in the file image
// bytes[0, size): the start of the certificate table when the PE headers name
// one (security data directory: file offset and size) that lies after the
// program image and runs exactly to the end of the file; otherwise size.
// Reads nothing outside the image, whatever the headers say.
uint32_t DataEnd(const uint8_t* bytes, uint32_t size);

// DataEndsAt(bytes, size, end, position): whether the data has ended at
// position (<= end), with end = DataEnd(bytes, size): at most one byte is
// left before end (a single trailing byte is ignored), or the file is signed
// (end < size) and fewer than SIGNATURE_ALIGNMENT bytes are left, all zero:
// the signer's padding.
bool DataEndsAt(const uint8_t* bytes, uint32_t size, uint32_t end,
                uint32_t position);

#endif
