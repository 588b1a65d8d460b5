// A CA made here and a server certificate signed by it, by openssl.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, writeFileSync } from "node:fs";
import path from "node:path";

// The CA `ca` (made when missing) and a certificate `name` for `san` signed by it; the paths.
export function certificates(dir, { ca = "ca", name = "server", san = "IP:127.0.0.1" } = {}) {
  const at = (file) => path.join(dir, file);
  const openssl = (...args) => execFileSync("openssl", args, { stdio: "ignore" });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  if (!existsSync(at(`${ca}.pem`)))
    openssl("req", "-x509", ...ec, "-keyout", at(`${ca}.key`), "-out", at(`${ca}.pem`), "-days", "2",
            "-subj", `/CN=qm384 test ${ca}`);
  openssl("req", ...ec, "-keyout", at(`${name}.key`), "-out", at(`${name}.csr`), "-subj", `/CN=${name}`);
  writeFileSync(at(`${name}.ext`), `subjectAltName=${san}\n`);
  openssl("x509", "-req", "-in", at(`${name}.csr`), "-CA", at(`${ca}.pem`), "-CAkey", at(`${ca}.key`),
          "-CAcreateserial", "-out", at(`${name}.pem`), "-days", "2", "-extfile", at(`${name}.ext`));
  chmodSync(at(`${name}.key`), 0o600);
  return { ca: at(`${ca}.pem`), cert: at(`${name}.pem`), key: at(`${name}.key`) };
}
