#!/usr/bin/python3
"""Reference output of a person-segmentation .tflite network, computed with a
plain numpy evaluation written apart from the plug-in's inference (its own
flatbuffer walk, float64 arithmetic, one numpy expression per operator).

It runs the network on the fixed procedural picture that the C++ test also
draws (figure_input below, same formula) and writes every 4th pixel of the
probability in both directions as text, which tests/matte compares with the
plug-in's inference.

Usage (Debian's python3-numpy):
  /usr/bin/python3 matte/tools/reference_matte.py MODEL.tflite OUT.txt
"""
import math
import struct
import sys

import numpy as np

STEP = 4  # the reference keeps every STEP-th row and column


class Flat:
    def __init__(self, data):
        self.d = data

    def u32(self, p): return struct.unpack_from('<I', self.d, p)[0]
    def i32(self, p): return struct.unpack_from('<i', self.d, p)[0]
    def u16(self, p): return struct.unpack_from('<H', self.d, p)[0]

    def field(self, t, i):
        vt = t - self.i32(t)
        if 4 + 2 * i >= self.u16(vt):
            return None
        o = self.u16(vt + 4 + 2 * i)
        return t + o if o else None

    def ref(self, t, i):
        p = self.field(t, i)
        return None if p is None else p + self.u32(p)

    def vec(self, t, i):
        p = self.ref(t, i)
        return (0, None) if p is None else (self.u32(p), p + 4)

    def tables(self, t, i):
        n, p = self.vec(t, i)
        return [p + 4 * k + self.u32(p + 4 * k) for k in range(n)]

    def ints(self, t, i):
        n, p = self.vec(t, i)
        return [self.i32(p + 4 * k) for k in range(n)]

    def string(self, t, i):
        n, p = self.vec(t, i)
        return self.d[p:p + n].decode() if p else ''

    def scalar(self, t, i, fmt, default=0):
        p = self.field(t, i)
        return default if p is None else struct.unpack_from('<' + fmt, self.d, p)[0]

    def raw(self, t, i):
        n, p = self.vec(t, i)
        return self.d[p:p + n] if p else b''


def load(path):
    f = Flat(open(path, 'rb').read())
    root = f.u32(0)
    codes = []
    for c in f.tables(root, 1):
        codes.append((max(f.scalar(c, 0, 'b'), f.scalar(c, 3, 'i')), f.string(c, 1)))
    buffers = f.tables(root, 4)
    graph = f.tables(root, 2)[0]
    tensors = []
    for t in f.tables(graph, 0):
        shape = f.ints(t, 0)
        kind = f.scalar(t, 1, 'b')
        data = f.raw(buffers[f.scalar(t, 2, 'I')], 0)
        value = None
        if data:
            dtype = {0: '<f4', 1: '<f2', 2: '<i4'}[kind]
            value = np.frombuffer(data, dtype=dtype).astype(np.float64).reshape(shape)
        tensors.append({'shape': shape, 'value': value})
    ops = []
    for o in f.tables(graph, 3):
        code, custom = codes[f.scalar(o, 0, 'I')]
        opt = f.ref(o, 4)
        options = {}
        if opt is not None:
            for k in range(8):
                p = f.field(opt, k)
                options[k] = None if p is None else f.d[p:p + 4]
        ops.append({'code': code, 'custom': custom, 'in': f.ints(o, 1), 'out': f.ints(o, 2)[0],
                    'opt': options, 'raw': f.raw(o, 5)})
    return tensors, ops, f.ints(graph, 1)[0], f.ints(graph, 2)[0]


def opt_int(options, k, default):
    v = options.get(k)
    return default if v is None else struct.unpack('<i', v + b'\0' * (4 - len(v)))[0]


def opt_byte(options, k, default):
    v = options.get(k)
    return default if v is None else v[0]


def same_pad(size, k, s):
    out = -(-size // s)
    total = max((out - 1) * s + k - size, 0)
    return out, total // 2, total - total // 2


def pad_for(x, kh, kw, sh, sw, same):
    h, w = x.shape[0], x.shape[1]
    if same:
        oh, top, bottom = same_pad(h, kh, sh)
        ow, left, right = same_pad(w, kw, sw)
    else:
        oh, ow, top, bottom, left, right = (h - kh) // sh + 1, (w - kw) // sw + 1, 0, 0, 0, 0
    return np.pad(x, ((top, bottom), (left, right), (0, 0))), oh, ow


def conv(x, w, b, sh, sw, same):
    oc, kh, kw, ic = w.shape
    xp, oh, ow = pad_for(x, kh, kw, sh, sw, same)
    y = np.zeros((oh, ow, oc)) + b
    for ky in range(kh):
        for kx in range(kw):
            patch = xp[ky:ky + sh * (oh - 1) + 1:sh, kx:kx + sw * (ow - 1) + 1:sw, :]
            y += patch @ w[:, ky, kx, :].T
    return y


def depthwise(x, w, b, sh, sw, same):
    _, kh, kw, c = w.shape
    xp, oh, ow = pad_for(x, kh, kw, sh, sw, same)
    y = np.zeros((oh, ow, c)) + b
    for ky in range(kh):
        for kx in range(kw):
            y += xp[ky:ky + sh * (oh - 1) + 1:sh, kx:kx + sw * (ow - 1) + 1:sw, :] * w[0, ky, kx, :]
    return y


def transpose_conv(x, w, b, sh, sw):
    oc, kh, kw, ic = w.shape
    h, wd, _ = x.shape
    oh, ow = h * sh, wd * sw
    top = max((h - 1) * sh + kh - oh, 0) // 2
    left = max((wd - 1) * sw + kw - ow, 0) // 2
    y = np.zeros((oh, ow, oc)) + b
    for iy in range(h):
        for ix in range(wd):
            for ky in range(kh):
                for kx in range(kw):
                    oy, ox = iy * sh + ky - top, ix * sw + kx - left
                    if 0 <= oy < oh and 0 <= ox < ow:
                        y[oy, ox, :] += w[:, ky, kx, :] @ x[iy, ix, :]
    return y


def resize(x, oh, ow, align, half):
    h, w, _ = x.shape

    def axis(o, n_in, n_out):
        s = (n_in - 1) / (n_out - 1) if align and n_out > 1 else n_in / n_out
        pos = (np.arange(n_out) + 0.5) * s - 0.5 if half else np.arange(n_out) * s
        lo = np.clip(np.floor(pos), 0, n_in - 1).astype(int)
        hi = np.clip(np.ceil(pos), 0, n_in - 1).astype(int)
        return lo, hi, pos - np.floor(pos)
    y0, y1, fy = axis(0, h, oh)
    x0, x1, fx = axis(0, w, ow)
    top = x[y0][:, x0] + (x[y0][:, x1] - x[y0][:, x0]) * fx[None, :, None]
    bottom = x[y1][:, x0] + (x[y1][:, x1] - x[y1][:, x0]) * fx[None, :, None]
    return top + (bottom - top) * fy[:, None, None]


def relu(x): return np.maximum(x, 0)
def hswish(x): return x * np.clip(x + 3, 0, 6) / 6
def logistic(x): return 1 / (1 + np.exp(-x))


def fused(x, code):
    return {0: x, 1: relu(x), 3: np.clip(x, 0, 6)}[code]


def run(tensors, ops, inp, out, picture):
    v = [t['value'] for t in tensors]
    v[inp] = picture
    for op in ops:
        ins = op['in']
        o = op['opt']
        code = op['code']
        a = v[ins[0]]
        if code == 6:  # dequantize: the weights stay as they are
            v[op['out']] = a
            continue
        if a.ndim == 4:
            a = a[0]
        if code == 3:
            r = fused(conv(a, v[ins[1]], v[ins[2]], opt_int(o, 2, 1), opt_int(o, 1, 1), opt_byte(o, 0, 0) == 0),
                      opt_byte(o, 3, 0))
        elif code == 4:
            r = fused(depthwise(a, v[ins[1]], v[ins[2]], opt_int(o, 2, 1), opt_int(o, 1, 1), opt_byte(o, 0, 0) == 0),
                      opt_byte(o, 4, 0))
        elif code == 40 or code == 1:  # mean over the picture / whole-picture average pool
            r = a.mean(axis=(0, 1), keepdims=True)
        elif code == 117:
            r = hswish(a)
        elif code == 19:
            r = relu(a)
        elif code == 14:
            r = logistic(a)
        elif code in (0, 18):
            b = v[ins[1]]
            b = b[0] if b.ndim == 4 else b
            r = a + b if code == 0 else a * b
            if o:
                r = fused(r, opt_byte(o, 0, 0))
        elif code == 23:
            size = v[ins[1]].astype(int)
            r = resize(a, size[0], size[1], opt_byte(o, 2, 0) != 0, opt_byte(o, 3, 0) != 0)
        elif code == 32 and op['custom'] == 'Convolution2DTransposeBias':
            _, sw, sh = struct.unpack('<iii', op['raw'][:12])
            r = transpose_conv(a, v[ins[1]], v[ins[2]], sh, sw)
        else:
            raise SystemExit('unsupported operator %r' % ((code, op['custom']),))
        v[op['out']] = r
    return v[out]


def figure_input(h, w):
    """A picture of a plain figure over a gradient; row 0 is the top."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    u, t = (x + 0.5) / w, (y + 0.5) / h
    aspect = w / h
    img = np.stack([0.25 + 0.5 * u, 0.55 + 0.25 * np.sin(6.0 * u + 2.0 * t), 0.35 + 0.4 * t], axis=-1)

    def ellipse(cx, cy, rx, ry):
        return (((u - cx) * aspect / rx) ** 2 + ((t - cy) / ry) ** 2) <= 1.0
    for mask, colour in ((ellipse(0.5, 0.78, 0.30, 0.36), (0.15, 0.2, 0.45)),
                         (ellipse(0.5, 0.3, 0.12, 0.16), (0.85, 0.65, 0.5))):
        img[mask] = colour
    return img


def main():
    model, out_path = sys.argv[1], sys.argv[2]
    tensors, ops, inp, out = load(model)
    h, w = tensors[inp]['shape'][1], tensors[inp]['shape'][2]
    prob = run(tensors, ops, inp, out, figure_input(h, w))[:, :, 0]
    with open(out_path, 'w') as f:
        f.write('# person probability of %s on the procedural figure, every %dth pixel\n' % (model.split('/')[-1], STEP))
        f.write('%d %d %d\n' % (h, w, STEP))
        for row in prob[::STEP, ::STEP]:
            f.write(' '.join('%.6f' % p for p in row) + '\n')
    print('%s: %dx%d, mean %.4f, min %.4f, max %.4f' % (out_path, w, h, prob.mean(), prob.min(), prob.max()))


if __name__ == '__main__':
    main()
