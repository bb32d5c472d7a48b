// Platform layers: serial ports, port I/O, e-mail, speech, audio, report queries.
namespace orv::platform {}
