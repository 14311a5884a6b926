// SPDX-License-Identifier: GPL-2.0-or-later
'use strict';
// Preloaded into a Node.js server of ours (NODE_OPTIONS="--require .../fixed_ports.js") so that
// it listens again on the ports of its previous run: TIDECALL_FIXED_PORTS="P1 P2 ..." replaces
// the port 0 ("any") of the first, second, ... listen call, in call order. The soak run restarts
// the Now Playing stand-in this way, on the ports the plug-in was given.
const net = require('net');

const ports = (process.env.TIDECALL_FIXED_PORTS || '').split(/\s+/).filter(Boolean).map(Number);
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (args[0] === 0 && ports.length > 0) args[0] = ports.shift();
  return listen.apply(this, args);
};
