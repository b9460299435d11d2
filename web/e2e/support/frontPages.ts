// The pages something in front of the sync server answers a request with itself, as the page
// receives them: nginx's own page for a status (no backend, a body limit, a rate limit, `return` in
// its configuration) and a web application firewall's block page.

export const nginxPage = (status: number, words: string) =>
  `<html>\r\n<head><title>${status} ${words}</title></head>\r\n<body>\r\n<center><h1>${status} ${words}</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n`;

export const FIREWALL_PAGE =
  '<!DOCTYPE html><html><head><title>403 Forbidden</title></head><body><h1>Request blocked</h1><p>Your request was blocked by the web application firewall.</p></body></html>';
