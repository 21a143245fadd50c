(function () {
  'use strict';
  var encoder = new TextEncoder(), decoder = new TextDecoder(), buffer = new Uint8Array(0);
  var KEEP = 32 * 1024 * 1024;
  function encode(line, text) {
    var units = line.length + 1 + (text === null ? 0 : text.length);
    var size = units + (units >> 3) + 64;
    for (var attempt = 0; attempt < 2; attempt++) {
      if (buffer.length < size) buffer = new Uint8Array(size);
      var head = encoder.encodeInto(line, buffer);
      if (head.read === line.length && head.written < buffer.length) {
        var n = head.written;
        if (text === null) return n;
        buffer[n++] = 10;
        var rest = encoder.encodeInto(text, buffer.subarray(n));
        if (rest.read === text.length) return n + rest.written;
      }
      size = 3 * units + 1;
    }
    throw new Error('the message could not be encoded');
  }
  return function (line, text, answered, failed) {
    var n = encode(String(line), typeof text === 'string' ? text : null);
    var bytes = buffer;
    if (buffer.length > KEEP) buffer = new Uint8Array(0);
    IPC_POST_GLOBAL(bytes, n, function (reply, size) {
      if (reply.length > buffer.length && reply.length <= KEEP) buffer = reply;
      answered(decoder.decode(reply.subarray(0, size)));
    }, failed);
  };
})()
