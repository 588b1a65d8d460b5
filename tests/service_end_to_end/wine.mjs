// What the tests under Wine share.
import { readdirSync } from "node:fs";

// Wine links COM1, COM2, ... to the machine's own serial devices each time it starts; a port
// well above them is left alone.
export function freeComNumber() {
  return readdirSync("/dev").filter((n) => /^tty(S|USB|ACM)\d+$/.test(n)).length + 21;
}
