// Run first by every page of the folder: a file of the page that cannot
// be loaded is named at once, since without it the page could not say so
// itself (a first visit to a folder half copied, say).
addEventListener('error', (event) => {
  const file = event.target;
  const address = file && (file.tagName === 'SCRIPT' ? file.src : file.tagName === 'LINK' && file.href);
  if (!address) return;
  const missing = (window.pageFilesMissing = window.pageFilesMissing || []);
  missing.push(new URL(address).pathname.split('/').pop());
  const say = () => {
    const line = document.getElementById('files-missing');
    line.textContent = `${missing.join(', ')} could not be loaded: this page cannot work without ` +
      `${missing.length > 1 ? 'them' : 'it'}. ` + (location.protocol === 'file:'
      ? 'A page opened from a file cannot load it: serve this folder with a web server.'
      : 'It should lie beside this page; reloading may help.');
    line.hidden = false;
  };
  if (document.getElementById('files-missing')) say();
  else addEventListener('DOMContentLoaded', say);
}, true);
