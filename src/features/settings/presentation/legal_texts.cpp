/*
 * Holds the terms of service and the privacy policy in English and French, and hands one out as a
 * finished string. The bool picks the language, the UTF-8 literal is decoded, and the contact
 * address from the header replaces the %1 in its last section. Nothing is cached or shared between
 * calls, so each call builds a new string. The layout inside the literals is part of the result: a
 * title line, numbered headings, paragraphs and bullet lines parted by empty lines, as the header
 * describes.
 */
#include "features/settings/presentation/legal_texts.h"

namespace {

// A raw string keeps line breaks as typed, so the title must follow the opening parenthesis
// directly and the text must end right before the closing one, or stray empty lines appear in the
// document. Quotes and backslashes need no escaping here, but a closing parenthesis followed by a
// double quote would end the literal early. The %1 in section 15 is the slot for the address; keep
// it when rewording, because QString::arg has nowhere to put the address without it.
const char *const kTermsEn = R"(Terms of Service for Kivo

1. AGREEMENT TO THE TERMS
By creating an account or using Kivo you agree to these terms. If you do not agree, do not use the service.

2. WHO MAY USE THE SERVICE
You must be at least 18 years old and able to enter into a binding contract to use Kivo.

3. YOUR ACCOUNT
• Keep your PIN secret and your devices safe.
• You are responsible for everything done with your account.
• You are responsible for the access you grant to your staff.

4. WHAT THE SERVICE PROVIDES
Kivo helps you run a shop: stock, counter sales, customer balances, change notes, staff activity, analytics, the business advisor and the payment method recorded with each sale. Kivo records payments; it does not move money.

5. ACCEPTABLE USE
• Do not use Kivo for unlawful trade or to record false information.
• Do not try to reach data that is not yours or to disturb the service.

6. YOUR DATA
The data of your shop belongs to you. You may export it or delete it at any time from the application.

7. SERVICE AVAILABILITY
Kivo is designed to work offline first: your records are kept on your device and sent to our servers when a connection is available. We do not promise that the service will always be available.

8. INTELLECTUAL PROPERTY
The application, its design and its name belong to the operator. These terms give you no right to them beyond using the service.

9. OUTSIDE SERVICES
Kivo relies on outside services (hosting, messaging, image storage). Their own terms apply to them.

10. DISCLAIMERS
The service is provided as it is. Figures, reports and advice are given for information; check them before you make decisions.

11. LIMITATION OF LIABILITY
To the extent the law allows, the operator is not liable for indirect losses, lost profits or lost data.

12. TERMINATION
You may stop using Kivo and delete your account at any time. We may suspend an account that breaks these terms.

13. GOVERNING LAW AND DISPUTES
These terms are governed by the law of the operator's country. Disputes are first settled amicably, then before its courts.

14. CHANGES TO THE TERMS
We may change these terms. We will tell you in the application before a change takes effect.

15. CONTACT
Write to %1 or use the support screen of the application.)";

// The French counterpart of kTermsEn, with the same 15 sections in the same order and its own %1
// in section 15. The two are separate texts with nothing in the code tying them together, so a
// clause added, removed or renumbered in one must be carried over by hand. The accented letters
// and bullets take several bytes in UTF-8, which is why the literal must be saved and decoded as
// UTF-8.
const char *const kTermsFr = R"(Conditions d'Utilisation de Kivo

1. ACCEPTATION DES CONDITIONS
En créant un compte ou en utilisant Kivo, vous acceptez ces conditions. Si vous ne les acceptez pas, n'utilisez pas le service.

2. QUI PEUT UTILISER LE SERVICE
Vous devez avoir au moins 18 ans et pouvoir conclure un contrat pour utiliser Kivo.

3. VOTRE COMPTE
• Gardez votre PIN secret et vos appareils en sécurité.
• Vous êtes responsable de tout ce qui est fait avec votre compte.
• Vous êtes responsable des accès que vous donnez à votre personnel.

4. CE QUE FOURNIT LE SERVICE
Kivo vous aide à gérer une boutique : stock, ventes au comptoir, soldes des clients, bons de monnaie, activité du personnel, analyses, le conseiller et le moyen de paiement de chaque vente. Kivo enregistre les paiements ; il ne déplace pas d'argent.

5. UTILISATION ACCEPTABLE
• N'utilisez pas Kivo pour un commerce illicite ni pour enregistrer de fausses informations.
• N'essayez pas d'accéder à des données qui ne sont pas les vôtres ni de perturber le service.

6. VOS DONNÉES
Les données de votre boutique vous appartiennent. Vous pouvez les exporter ou les supprimer à tout moment depuis l'application.

7. DISPONIBILITÉ DU SERVICE
Kivo fonctionne d'abord hors ligne : vos enregistrements sont gardés sur votre appareil et envoyés à nos serveurs dès qu'une connexion est disponible. Nous ne promettons pas que le service soit toujours disponible.

8. PROPRIÉTÉ INTELLECTUELLE
L'application, sa conception et son nom appartiennent à l'opérateur. Ces conditions ne vous donnent aucun droit sur eux au-delà de l'usage du service.

9. SERVICES EXTERNES
Kivo s'appuie sur des services externes (hébergement, messagerie, stockage d'images). Leurs propres conditions s'appliquent.

10. AVERTISSEMENTS
Le service est fourni tel quel. Les chiffres, rapports et conseils sont donnés à titre d'information ; vérifiez-les avant de décider.

11. LIMITATION DE RESPONSABILITÉ
Dans la mesure permise par la loi, l'opérateur n'est pas responsable des pertes indirectes, des manques à gagner ni des pertes de données.

12. RÉSILIATION
Vous pouvez cesser d'utiliser Kivo et supprimer votre compte à tout moment. Nous pouvons suspendre un compte qui enfreint ces conditions.

13. DROIT APPLICABLE ET LITIGES
Ces conditions sont régies par le droit du pays de l'opérateur. Les litiges sont d'abord réglés à l'amiable, puis devant ses tribunaux.

14. MODIFICATION DES CONDITIONS
Nous pouvons modifier ces conditions. Nous vous prévenons dans l'application avant qu'un changement prenne effet.

15. CONTACT
Écrivez à %1 ou utilisez l'écran d'assistance de l'application.)";

// Twelve sections, with the address slot in the last one. Several sentences describe how the
// application behaves, such as the data listed in section 2 and the path "Settings, Account,
// Delete Account" in section 8. They are plain text that does not follow the program, so a renamed
// menu or a new kind of collected data means editing this policy and the French one together.
const char *const kPrivacyEn = R"(Privacy Policy for Kivo

1. INTRODUCTION
This policy explains what Kivo collects, why, and the choices you have.

2. INFORMATION WE COLLECT
• Registration data: your name, phone number and e-mail address. Your PIN is kept only as a one-way hash.
• Business data: products, sales, customers, expenses and the records of your shop.
• Product images you add.
• Device data: the model and the version of the application.
• Diagnostics: error reports without the content of your records.
• Activity dates: when you sign in and synchronise.

3. INFORMATION WE DO NOT COLLECT
We do not collect your contacts, your location or the content of your messages, and we never see your payment accounts.

4. HOW WE USE INFORMATION
To run the service, keep your devices in step, show your reports and advice, and keep the service secure.

5. OUTSIDE SERVICE PROVIDERS
Hosting, messaging and image storage providers process data for us under contract, only for these purposes.

6. STORAGE AND SECURITY
Data is encrypted in transit between your device and our servers, and access to it is restricted.

7. SHARING
We do not sell your data. We share it only with the providers above or when the law requires it.

8. RETENTION AND DELETION
We keep your data while your account exists. You can delete your account in the application under Settings, Account, Delete Account.

9. YOUR RIGHTS
You may access, correct, export and delete your data, and object to its use, as data-protection law allows.

10. CHILDREN
Kivo is not meant for anyone under 18 and we collect no data from them.

11. CHANGES TO THIS POLICY
We will tell you in the application before a change takes effect.

12. CONTACT
Write to %1 for any question about your data.)";

// Mirrors kPrivacyEn section by section, including the %1 in section 12. The menu path in section
// 8 is given in French words, "Paramètres, Compte, Supprimer le compte", so it has to agree with
// the French labels of the application rather than be a literal translation of the English policy.
// A percent sign followed by a digit should be avoided in new wording, since arg would read it as
// another slot.
const char *const kPrivacyFr = R"(Politique de Confidentialité de Kivo

1. INTRODUCTION
Cette politique explique ce que Kivo collecte, pourquoi, et les choix dont vous disposez.

2. INFORMATIONS COLLECTÉES
• Données d'inscription : votre nom, votre numéro de téléphone et votre adresse e-mail. Votre PIN n'est conservé que sous forme d'empreinte à sens unique.
• Données commerciales : produits, ventes, clients, dépenses et enregistrements de votre boutique.
• Les images de produits que vous ajoutez.
• Données de l'appareil : le modèle et la version de l'application.
• Diagnostics : des rapports d'erreur sans le contenu de vos enregistrements.
• Dates d'activité : vos connexions et synchronisations.

3. INFORMATIONS NON COLLECTÉES
Nous ne collectons ni vos contacts, ni votre position, ni le contenu de vos messages, et nous ne voyons jamais vos comptes de paiement.

4. UTILISATION DES INFORMATIONS
Faire fonctionner le service, garder vos appareils à jour, afficher vos rapports et conseils, et protéger le service.

5. PRESTATAIRES EXTERNES
Des prestataires d'hébergement, de messagerie et de stockage d'images traitent des données pour nous sous contrat, pour ces seules fins.

6. STOCKAGE ET SÉCURITÉ
Les données sont chiffrées en transit entre votre appareil et nos serveurs, et leur accès est restreint.

7. PARTAGE
Nous ne vendons pas vos données. Nous ne les partageons qu'avec les prestataires ci-dessus ou lorsque la loi l'exige.

8. CONSERVATION ET SUPPRESSION
Nous gardons vos données tant que votre compte existe. Vous pouvez supprimer votre compte dans l'application, sous Paramètres, Compte, Supprimer le compte.

9. VOS DROITS
Vous pouvez accéder à vos données, les corriger, les exporter, les supprimer et vous opposer à leur usage, comme le permet la loi sur la protection des données.

10. ENFANTS
Kivo n'est pas destiné aux moins de 18 ans et nous ne collectons aucune donnée les concernant.

11. MODIFICATION DE CETTE POLITIQUE
Nous vous prévenons dans l'application avant qu'un changement prenne effet.

12. CONTACT
Écrivez à %1 pour toute question sur vos données.)";

} // namespace

// Gives the complete terms, French for true and English for false; there is no third choice, so a
// caller with another language has to settle on one of the two beforehand.
QString LegalTexts::terms(bool french)
{
    // The literal goes through fromUtf8 because it holds bullets and, in French, accents; read as
    // Latin-1, a single "•" would show up as three wrong characters. The address is plain ASCII,
    // so fromLatin1 is enough for it. arg returns a new string and leaves the literal as it was.
    return QString::fromUtf8(french ? kTermsFr : kTermsEn).arg(QString::fromLatin1(supportAddress));
}

// Works as terms does, with the same meaning of the flag, but fills in privacyAddress, so
// questions about data can go to a different mailbox from general support.
QString LegalTexts::privacy(bool french)
{
    // Decoding has to come before arg, since the slot is replaced in the QString and not in the
    // raw bytes. Changing the address in the header is enough to update both languages.
    return QString::fromUtf8(french ? kPrivacyFr : kPrivacyEn).arg(QString::fromLatin1(privacyAddress));
}
