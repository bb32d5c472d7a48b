// Small Windows metafiles made for the tests: a white square of 100 x 100
// units (96 to the inch) with a filled rectangle of one colour in its middle
// (from 25 to 75), as a placeable WMF and as an EMF.
#pragma once

#include <QByteArray>
#include <QColor>
#include <cstdint>

namespace orv::test {

class LeBytes {
 public:
  LeBytes& u16(uint32_t v) {
    b_.append(static_cast<char>(v & 0xFF));
    b_.append(static_cast<char>((v >> 8) & 0xFF));
    return *this;
  }
  LeBytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  LeBytes& colour(QColor c) {
    b_.append(static_cast<char>(c.red()));
    b_.append(static_cast<char>(c.green()));
    b_.append(static_cast<char>(c.blue()));
    b_.append('\0');
    return *this;
  }
  QByteArray& bytes() { return b_; }

 private:
  QByteArray b_;
};

inline QByteArray MakeWmf(QColor fill) {
  LeBytes records;
  records.u32(5).u16(0x020B).u16(0).u16(0);      // SETWINDOWORG y, x
  records.u32(5).u16(0x020C).u16(100).u16(100);  // SETWINDOWEXT y, x
  records.u32(7).u16(0x02FC).u16(0).colour(Qt::white).u16(0);  // CREATEBRUSHINDIRECT 0: solid white
  records.u32(8).u16(0x02FA).u16(5).u16(0).u16(0).colour(fill);  // CREATEPENINDIRECT 1: no line
  records.u32(4).u16(0x012D).u16(0);                             // SELECTOBJECT 0
  records.u32(4).u16(0x012D).u16(1);                             // SELECTOBJECT 1
  records.u32(7).u16(0x041B).u16(100).u16(100).u16(0).u16(0);    // RECTANGLE bottom, right, top, left
  records.u32(7).u16(0x02FC).u16(0).colour(fill).u16(0);         // CREATEBRUSHINDIRECT 2: solid
  records.u32(4).u16(0x012D).u16(2);                             // SELECTOBJECT 2
  records.u32(7).u16(0x041B).u16(75).u16(75).u16(25).u16(25);    // RECTANGLE
  records.u32(3).u16(0x0000);                                    // EOF
  const uint32_t words = static_cast<uint32_t>(9 + records.bytes().size() / 2);

  LeBytes placeable;
  placeable.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(100).u16(100).u16(96).u32(0);
  uint16_t sum = 0;
  for (int i = 0; i < 20; i += 2)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>(placeable.bytes()[i]) |
                                 (static_cast<uint8_t>(placeable.bytes()[i + 1]) << 8));
  placeable.u16(sum);
  LeBytes header;
  header.u16(1).u16(9).u16(0x0300).u32(words).u16(3).u32(8).u16(0);
  return placeable.bytes() + header.bytes() + records.bytes();
}

inline QByteArray MakeEmf(QColor fill) {
  LeBytes records;
  records.u32(39).u32(24).u32(1).u32(0).colour(fill).u32(0);        // CREATEBRUSHINDIRECT 1 solid
  records.u32(37).u32(12).u32(1);                                   // SELECTOBJECT 1
  records.u32(38).u32(28).u32(2).u32(5).u32(0).u32(0).colour(fill);  // CREATEPEN 2: no line
  records.u32(37).u32(12).u32(2);                                   // SELECTOBJECT 2
  records.u32(43).u32(24).u32(25).u32(25).u32(75).u32(75);          // RECTANGLE
  records.u32(14).u32(20).u32(0).u32(16).u32(20);                   // EOF
  const uint32_t size = static_cast<uint32_t>(88 + records.bytes().size());
  LeBytes header;
  header.u32(1).u32(88);
  header.u32(0).u32(0).u32(99).u32(99);        // bounds, pixels
  header.u32(0).u32(0).u32(2645).u32(2645);    // frame, 0.01 mm (100 pixels at 96 per inch)
  header.u32(0x464D4520).u32(0x10000).u32(size).u32(7);  // " EMF", version, bytes, records
  header.u16(3).u16(0).u32(0).u32(0).u32(0);              // handles, reserved, no description or palette
  header.u32(1024).u32(768).u32(271).u32(203);            // reference device: pixels, millimetres
  return header.bytes() + records.bytes();
}

}  // namespace orv::test
