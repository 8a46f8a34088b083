// The speaker's samples from the page (16-bit, the context's rate) played with
// a short jitter buffer: playing starts once 40 ms are queued and falls silent
// when the queue runs dry; beyond 200 ms the oldest samples go.
class SpeakerProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;
    this.buffered = 0;
    this.playing = false;
    this.port.onmessage = (e) => {
      this.chunks.push(e.data);
      this.buffered += e.data.length;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const start = sampleRate * 0.04, most = sampleRate * 0.2;
    while (this.buffered > most && this.chunks.length > 1) {
      this.buffered -= this.chunks[0].length - this.offset;
      this.chunks.shift();
      this.offset = 0;
    }
    if (!this.playing && this.buffered >= start) this.playing = true;
    let i = 0;
    while (this.playing && i < out.length && this.chunks.length > 0) {
      const c = this.chunks[0];
      const n = Math.min(out.length - i, c.length - this.offset);
      for (let k = 0; k < n; ++k) out[i + k] = c[this.offset + k] / 32768;
      i += n;
      this.offset += n;
      this.buffered -= n;
      if (this.offset === c.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (i < out.length) {
      out.fill(0, i);
      if (this.chunks.length === 0) this.playing = false;
    }
    return true;
  }
}
registerProcessor('speaker', SpeakerProcessor);
