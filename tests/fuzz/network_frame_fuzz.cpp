// libFuzzer target: arbitrary bytes as a received message body, through the structure check and,
// when it passes, Qt's own reading of the map.

#include "NetworkFrame.h"

#include <QByteArray>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > size_t(NetworkFrame::kMaxBodySize))
    return 0;
  QVariantMap map;
  if (NetworkFrame::DecodeBody(QByteArray(reinterpret_cast<const char*>(data), int(size)), map))
    NetworkFrame::EncodeBody(map);
  return 0;
}
