// The mail section of the showcase: a draft with an attachment the page
// makes itself, handed to the desktop's mail program (lanthorn.email).
(function () {
  'use strict';

  showcase.section('mail', 'E-mail composer', function (card) {
    var el = showcase.el;
    var status = el('p', { class: 'pending', text: 'Asking for a mail program\u2026' });
    var to = el('input', { type: 'email', value: 'someone@example.org', 'aria-label': 'To' });
    var subject = el('input', { type: 'text', value: 'Notes from the showcase', 'aria-label': 'Subject' });
    var button = el('button', { text: 'Compose with an attachment' });
    card.appendChild(el('p', {
      text: 'Opens a draft in the desktop\u2019s mail program with a text file made by this page. ' +
        'The whole draft is also written as a .eml file (its path is in the log).',
    }));
    card.appendChild(status);
    card.appendChild(el('p', {}, [to, subject, button]));

    lanthorn.email.isAvailable().then(function (yes) {
      showcase.setStatus(status, yes ? 'A mail program is set up.' : 'No mail program: only the draft file is written.',
        yes ? 'ok' : 'bad');
    }, function (e) { showcase.setStatus(status, String(e), 'bad'); });

    button.addEventListener('click', function () {
      var notes = 'Written by the Lanthorn showcase at ' + new Date().toISOString() + '\n';
      button.disabled = true;
      lanthorn.email.open({
        app: 'mailto',
        to: [to.value],
        subject: subject.value,
        body: 'Hello,\n\nthe notes are attached.\n',
        attachments: [lanthorn.email.base64Attachment('notes.txt', notes)],
      }).then(function () {
        showcase.setStatus(status, 'Handed over to the mail program.', 'ok');
      }, function (e) {
        showcase.setStatus(status, String(e), 'bad');
      }).then(function () { button.disabled = false; });
    });
  });
})();
